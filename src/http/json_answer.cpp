/*
 * Builds the error envelope and sends JSON answers through one path: an error is serialized first
 * and then written like any other body.
 */
#include "http/json_answer.h"

#include <tuple>

#include "base/json_record.h"

namespace vantrel::http {

namespace {

struct ErrorEnvelope {
  std::string code;
  std::string message;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("code", &ErrorEnvelope::code),
                      json::field("message", &ErrorEnvelope::message)};
  }
};

}  // namespace

void writeJsonAnswer(ResponseWriter& w, int status, std::string body,
                     const JsonAnswerHeaders& headers) {
  // The newline goes in before the length is taken, so Content-Length counts it: a body of {} is
  // sent as 3 bytes.
  body.push_back('\n');
  w.header().set("Content-Type", headers.content_type);
  if (headers.no_store) w.header().set("Cache-Control", "no-store");
  if (headers.content_length) w.header().set("Content-Length", std::to_string(body.size()));
  // Header fields may change only until this call, so they are all set above it.
  w.writeHeader(status);
  (void)w.writeOwned(std::move(body));
}

std::string errorEnvelope(std::string_view code, std::string_view message) {
  return json::toJson(ErrorEnvelope{std::string(code), std::string(message)});
}

void writeErrorAnswer(ResponseWriter& w, int status, std::string_view code,
                      std::string_view message, const JsonAnswerHeaders& headers) {
  writeJsonAnswer(w, status, errorEnvelope(code, message), headers);
}

}  // namespace vantrel::http
