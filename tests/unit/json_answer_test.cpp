// The one JSON answer and error envelope, as the API and the update control socket send them.
#include "http/json_answer.h"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "support/fake_http.h"

namespace vantrel::http {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The defaults send only a content type; the control settings add no-store and a length.
// Content-Length counts the newline added after the body: {"id":"x"} is 10 bytes, so the header
// says 11, and {} gives 3.
TEST(JsonAnswer, HeadersAndBodyForEachListener) {
  const JsonAnswerHeaders api;
  const JsonAnswerHeaders control{
      .content_type = "application/json", .no_store = true, .content_length = true};
  struct Case {
    const char* name;
    JsonAnswerHeaders headers;
    int status;
    std::string body;
    Fields fields;
  };
  const Case cases[] = {
      {"api", api, 201, R"({"id":7})", {{"Content-Type", "application/json; charset=utf-8"}}},
      {"control",
       control,
       202,
       R"({"id":"x"})",
       {{"Content-Type", "application/json"},
        {"Cache-Control", "no-store"},
        {"Content-Length", "11"}}},
      {"control, empty object",
       control,
       200,
       "{}",
       {{"Content-Type", "application/json"},
        {"Cache-Control", "no-store"},
        {"Content-Length", "3"}}},
  };
  for (const auto& c : cases) {
    testing_support::RecordingWriter w;
    writeJsonAnswer(w, c.status, c.body, c.headers);
    EXPECT_EQ(w.status, c.status) << c.name;
    EXPECT_EQ(w.body, c.body + "\n") << c.name;
    // Compares the complete field list, so an extra header or a changed order fails as well as a
    // wrong value.
    EXPECT_EQ(w.headers.fields(), c.fields) << c.name;
  }
}

// Covers multi-byte text, HTML characters, control characters, a byte that is not UTF-8, U+2028
// and empty strings.
TEST(JsonAnswer, TheEnvelopeIsCodeThenMessageEscapedAsEveryAnswer) {
  const std::pair<std::string, std::string> cases[] = {
      {"conflict", "update conflict"},
      {"validation", "名称不能为空，且不能超过 100 个字符"},
      {"origin", "<script>&\"quoted\"\\ \n\t"},
      {"internal", std::string("bad \xff byte and \u2028 separator")},
      {"", ""},
  };
  for (const auto& [code, message] : cases) {
    // The same text as a JSON object {"code","message"} written by the one JSON writer.
    boost::json::object object;
    // Inserted before code on purpose of no effect on the output: the writer sorts the keys of
    // such objects, which puts code first.
    object["message"] = message;
    object["code"] = code;
    json::Writer expected;
    expected.value(object);
    EXPECT_EQ(errorEnvelope(code, message), expected.str()) << message;

    // The envelope has no line end of its own; sending it adds the newline, as for any other JSON
    // answer here.
    testing_support::RecordingWriter w;
    writeErrorAnswer(w, 409, code, message, JsonAnswerHeaders{});
    EXPECT_EQ(w.status, 409);
    EXPECT_EQ(w.body, std::string(expected.str()) + "\n");
  }
}

}  // namespace
}  // namespace vantrel::http
