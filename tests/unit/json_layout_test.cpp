// Laying out JSON text without decoding it, and the writer's terminal mode.
#include <gtest/gtest.h>

#include "base/json_layout.h"
#include "base/json_writer.h"

namespace vantrel::json {
namespace {

// Joins the pieces that layout hands to the callback. An empty unit gives the compact form, and a
// unit of two spaces gives one member per line. A failed layout is recorded by EXPECT_TRUE, and
// the text gathered so far is still returned.
std::string laidOut(std::string_view text, std::string_view unit) {
  std::string out;
  EXPECT_TRUE(layout(text, unit, [&](std::string_view piece) {
    out.append(piece);
    return true;
  }));
  return out;
}

TEST(JsonLayout, KeepsStringsNumbersAndOrderWhileChangingWhiteSpace) {
  struct Case {
    std::string in;
    std::string compact;
    std::string indented;
  } cases[] = {
      {" { \"b\" : 1 , \"a\" : [ ] , \"c\" : { } } ", R"({"b":1,"a":[],"c":{}})",
       "{\n  \"b\": 1,\n  \"a\": [],\n  \"c\": {}\n}"},
      // Brackets, commas, colons and escaped quotes inside strings are text.
      {R"(["a\"[,]:{", "\\", "\u003c&"])", R"(["a\"[,]:{","\\","\u003c&"])",
       "[\n  \"a\\\"[,]:{\",\n  \"\\\\\",\n  \"\\u003c&\"\n]"},
      {"[1e400, -0.5E+3, 123456789012345678901234567890]",
       "[1e400,-0.5E+3,123456789012345678901234567890]",
       "[\n  1e400,\n  -0.5E+3,\n  123456789012345678901234567890\n]"},
      {"[[ ],{\"x\":[[1]]}]", R"([[],{"x":[[1]]}])",
       "[\n  [],\n  {\n    \"x\": [\n      [\n        1\n      ]\n    ]\n  }\n]"},
      {"\"only\"", "\"only\"", "\"only\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validityFault(c.in), "") << c.in;
    EXPECT_EQ(laidOut(c.in, ""), c.compact) << c.in;
    EXPECT_EQ(laidOut(c.in, "  "), c.indented) << c.in;
  }
}

// Nesting of 10000 is accepted and 10001 refused. The strict flag adds a check for valid UTF-8, so
// a lone 0xFF inside a string passes only without it.
TEST(JsonLayout, ValidityIsOneValueWithinTheNestingLimit) {
  const std::string deep10000 = std::string(10000, '[') + std::string(10000, ']');
  const std::string deep10001 = std::string(10001, '[') + std::string(10001, ']');
  struct Case {
    std::string text;
    bool valid;
    bool strictValid;
  } cases[] = {
      {"{}", true, true},        {" [1] \n", true, true},   {"", false, false},
      {"  ", false, false},      {"{} {}", false, false},   {"[1,]", false, false},
      {"{\"a\":", false, false}, {"nul", false, false},     {deep10000, true, true},
      {deep10001, false, false}, {"\"\xff\"", true, false}, {"\"\xc3\xa9\"", true, true},
  };
  for (const auto& c : cases) {
    // An empty fault text means the input is valid.
    EXPECT_EQ(validityFault(c.text).empty(), c.valid) << c.text.substr(0, 20);
    EXPECT_EQ(validityFault(c.text, true).empty(), c.strictValid) << c.text.substr(0, 20);
  }
}

// Keep mode leaves only <, > and & alone; quotes and U+2028 are still escaped. The last < follows
// 40 plain characters, so an escape after a long run is covered too.
TEST(JsonWriter, TerminalModeKeepsHtmlCharacters) {
  Writer html;
  Writer keep(Writer::Html::Keep);
  for (Writer* w : {&html, &keep}) {
    w->beginArray();
    w->string("<a href=\"x\">&amp;</a>\u2028" + std::string(40, 'z') + "<");
    w->endArray();
  }
  EXPECT_EQ(html.str(), "[\"\\u003ca href=\\\"x\\\"\\u003e\\u0026amp;\\u003c/a\\u003e\\u2028" +
                            std::string(40, 'z') + "\\u003c\"]");
  EXPECT_EQ(keep.str(), "[\"<a href=\\\"x\\\">&amp;</a>\\u2028" + std::string(40, 'z') + "<\"]");
}

TEST(JsonWriter, RawTextIsCompactedAndEscapedLikeWrittenText) {
  const std::string raw = "{ \"k\" : [ \"<&>\u2028\" , 1e400 ] , \"\\u003c\" : null }";
  Writer html;
  html.beginArray();
  html.raw(raw);
  html.raw("2");
  html.endArray();
  EXPECT_EQ(html.str(), R"([{"k":["\u003c\u0026\u003e\u2028",1e400],"\u003c":null},2])");
  Writer keep(Writer::Html::Keep);
  keep.raw(raw);
  EXPECT_EQ(keep.str(), "{\"k\":[\"<&>\u2028\",1e400],\"\\u003c\":null}");
}

}  // namespace
}  // namespace vantrel::json
