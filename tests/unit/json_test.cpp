/*
 * Checks JSON in both directions: records and loose objects written as text, and request bodies
 * decoded into records. The sample records list their own members through jsonFields, and the
 * writer and the decoder both work from that list. Escaping is compared with a slow reference that
 * handles one code point at a time, on random, long and boundary-crossing texts. Decoding goes
 * through the API's request frame, so its size limit, error status and messages are covered along
 * with the values. Path IDs are checked for the range they accept.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/api.h"
#include "app/api_frame.h"
#include "base/json_record.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "support/fake_http.h"

using namespace vantrel;

namespace {

struct Inner {
  std::string label;
  static constexpr auto jsonFields() { return std::tuple{json::field("label", &Inner::label)}; }
};

// Has one member of each kind the record code has to handle: integer, text, boolean, optional,
// list of numbers and list of nested records. The order in jsonFields is the order in the output.
struct Sample {
  int64_t id = 0;
  std::string name;
  bool enabled = false;
  std::optional<int64_t> version;
  std::vector<int64_t> ids;
  std::vector<Inner> items;
  static constexpr auto jsonFields() {
    return std::tuple{
        json::field("id", &Sample::id),           json::field("name", &Sample::name),
        json::field("enabled", &Sample::enabled), json::field("version", &Sample::version),
        json::field("ids", &Sample::ids),         json::field("items", &Sample::items)};
  }
};

// Runs a body through the same decode call that takes a real request. TRY returns early with the
// error, so s is handed back only after a complete decode.
Result<Sample> decodeSample(const std::string& body) {
  testing_support::FakeRequest fake(body);
  testing_support::RecordingWriter w;
  Sample s;
  TRY(app::decode(w, fake.request, s));
  return s;
}

}  // namespace

TEST(JsonWriter, RecordsInDeclaredOrderAndEscapes) {
  // Braces fill the members in declared order, so moving a member of Sample changes what these
  // values mean.
  Sample s{7, "<a&b>\u2028\"\\\n\x01", true, std::nullopt, {}, {{"x"}}};
  EXPECT_EQ(
      json::toJson(s),
      R"({"id":7,"name":"\u003ca\u0026b\u003e\u2028\"\\\n\u0001","enabled":true,"version":null,"ids":[],"items":[{"label":"x"}]})");
  EXPECT_EQ(json::toJson(std::string("bad\xff")), R"("bad\ufffd")");
  struct Case {
    std::string in;
    std::string out;
  };
  // The literal is split after \xff because a hex escape would otherwise take the following a as
  // another digit.
  const Case cases[] = {
      {"需求<b>说明</b>", R"("需求\u003cb\u003e说明\u003c/b\u003e")"},
      {"\xff"
       "a\xe2\x80\xa9",
       R"("\ufffda\u2029")"},
      {"\xef\xbf\xbd ok", "\"\xef\xbf\xbd ok\""},  // a real U+FFFD stays as it is
      {"tail&", R"("tail\u0026")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::toJson(c.in), c.out) << c.in;
}

// The escaping rule spelled out rune by rune, to check the block-wise escaper against.
std::string referenceQuoted(std::string_view s) {
  std::string out = "\"";
  // There is no step in the loop header because decodeRune moves pos past the bytes it read.
  for (size_t pos = 0; pos < s.size();) {
    const size_t start = pos;
    const char32_t cp = text::decodeRune(s, pos);
    // decodeRune yields U+FFFD both for broken bytes and for a real U+FFFD, so the source bytes
    // decide. Only EF BF BD is the real character, which is copied unchanged.
    const bool invalid = cp == 0xFFFD && s.substr(start, 3) != "\xEF\xBF\xBD";
    char buf[8];
    if (invalid) {
      out += "\\ufffd";
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\n' || cp == '\r' || cp == '\t' || cp == '\b' || cp == '\f') {
      out += cp == '\n'   ? "\\n"
             : cp == '\r' ? "\\r"
             : cp == '\t' ? "\\t"
             : cp == '\b' ? "\\b"
                          : "\\f";
    } else if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&') {
      // The escape is six characters plus the terminating zero, which fits the 8 bytes of buf.
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      // Copies the source bytes instead of encoding cp again. 0x7F also comes this way, since only
      // values below 0x20 count as control characters here.
      out.append(s.substr(start, pos - start));
    }
  }
  return out + "\"";
}

// The escaper's fast paths must agree with the plain rune-by-rune rule on any bytes at all.
TEST(JsonWriter, EscapingMatchesTheRuneByRuneRule) {
  // Bytes around every boundary the escaper looks at: sequence leads and their limits,
  // continuation bytes, U+2028/2029 and their neighbours, ASCII escapes.
  const unsigned char alphabet[] = {'a',  '<',  '"',  '\\', '\n', 0x01, 0x7F, 0x80, 0x9F,
                                    0xA0, 0xA8, 0xA9, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE2,
                                    0xE4, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xBD};
  // A fixed seed makes a given build draw the same strings on each run, so a failure can be
  // repeated.
  std::mt19937 rng(20261215);
  for (int i = 0; i < 20000; ++i) {
    // Plain runs long enough for the block-wise scan, between bytes drawn from the alphabet.
    std::string s;
    // Counting down to 0 inclusive gives 1 to 6 pieces. A piece is either a run of 0 to 39 copies
    // of one letter or 1 to 4 bytes from the alphabet, so broken and complete sequences both turn
    // up.
    for (int piece = static_cast<int>(rng() % 6); piece >= 0; --piece) {
      if (rng() % 2) {
        s.append(rng() % 40, static_cast<char>('a' + rng() % 26));
      } else {
        for (int k = static_cast<int>(rng() % 4); k >= 0; --k) {
          s.push_back(static_cast<char>(alphabet[rng() % sizeof alphabet]));
        }
      }
    }
    ASSERT_EQ(json::toJson(s), referenceQuoted(s)) << testing::PrintToString(s);
  }
}

// Long texts are escaped in steps; a step never ends inside a sequence, so sequences across a
// step boundary, escapes that grow six-fold and runs of stray bytes come out as in one piece.
TEST(JsonWriter, LongTextsEscapeAsOnePiece) {
  const std::string sequences[] = {
      "\xC3\xA9",              // two bytes
      "\xE4\xB8\xAD",          // three bytes
      "\xF0\x9F\x98\x80",      // four bytes
      "\xE2\x80\xA8",          // U+2028, escaped
      "\xF0\x9F\x98",          // truncated
      "\x80\x80\x80\x80\x80",  // stray continuation bytes
      "\xEF\xBF\xBD",          // U+FFFD as such
  };
  for (const auto& sequence : sequences) {
    // Slides the sequence across the 16384-byte mark one byte at a time. At 16382 a four-byte
    // sequence has two bytes on either side of it.
    for (size_t at = 16 * 1024 - 6; at <= 16 * 1024 + 2; ++at) {
      const std::string s = std::string(at, 'a') + sequence + std::string(40, 'b');
      ASSERT_EQ(json::toJson(s), referenceQuoted(s))
          << testing::PrintToString(sequence) << " at " << at;
    }
  }
  std::string cjk;
  // 12000 characters of three bytes make 36000 bytes. 16384 is not a multiple of 3, so that mark
  // falls inside a character.
  for (int i = 0; i < 12000; ++i) cjk += "\xE4\xB8\xAD";
  for (const std::string& s :
       {cjk, std::string(40000, '<'), std::string(40000, '\xFF'), std::string(40000, '\x01')}) {
    ASSERT_EQ(json::toJson(s), referenceQuoted(s)) << testing::PrintToString(s.substr(0, 8));
  }
}

// Keys are sorted at each level, including the nested object, unlike records, which keep their
// declared order.
TEST(JsonWriter, AdHocObjectsHaveAscendingKeys) {
  boost::json::object o;
  o["message"] = "m";
  o["code"] = "c";
  o["b"] = boost::json::object{{"z", 1}, {"a", 2}};
  json::Writer w;
  w.value(o);
  EXPECT_EQ(w.str(), R"({"b":{"a":2,"z":1},"code":"c","message":"m"})");
}

// Member names match without regard to case, and an exact spelling gets no preference over a later
// one in another case. null leaves an optional member empty.
TEST(Decode, AcceptsAndMatchesMembers) {
  auto s = decodeSample(
      R"({"ID": 5, "name": "a", "NAME": "b", "enabled": true, "ids": [1, 2], "version": null})");
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(s->id, 5);
  EXPECT_EQ(s->name, "b");  // the later duplicate wins
  EXPECT_TRUE(s->enabled);
  EXPECT_EQ(s->ids, (std::vector<int64_t>{1, 2}));
  EXPECT_FALSE(s->version.has_value());

  auto exact = decodeSample(R"({"Name": "x", "name": "y"})");
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->name, "y");

  // The text's last spelling wins even when an earlier one repeats it exactly.
  for (const char* body : {R"({"name": "a", "NAME": "b", "name": "c"})",
                           R"({"NAME": "a", "name": "b", "Name": "x", "NAME": "c"})",
                           R"({"ids": [1], "IDS": [2], "ids": [3], "id": 4, "ID": 5, "id": 6})"}) {
    auto later = decodeSample(body);
    ASSERT_TRUE(later.ok()) << body;
    // Only the third body sets ids, so an empty list tells the two name bodies from it. That body
    // also mixes id with ids, to show that the two names do not disturb each other.
    if (later->ids.empty()) {
      EXPECT_EQ(later->name, "c") << body;
    } else {
      EXPECT_EQ(later->ids, (std::vector<int64_t>{3})) << body;
      EXPECT_EQ(later->id, 6) << body;
    }
  }

  // A broken byte inside a string is replaced by U+FFFD; it does not make the request fail.
  auto repaired = decodeSample("{\"name\": \"a\xff\"}");
  ASSERT_TRUE(repaired.ok());
  EXPECT_EQ(repaired->name, "a\uFFFD");
}

// Two messages exist: one for a first value that cannot be decoded or is too long, and one for
// anything but white space after a good first value. Both come with status 422.
TEST(Decode, RefusesWithTheFrameMessages) {
  const std::string bad = "请求格式不正确或内容超过 8 MiB";
  const std::string trailing = "请求中包含多余内容";
  struct Case {
    std::string body;
    std::string message;
  };
  // The last body holds 8 << 20 = 8388608 letters plus 12 bytes of JSON around them, so it exceeds
  // 8 MiB by those 12 bytes.
  const Case cases[] = {
      {"", bad},
      {"   ", bad},
      {"{", bad},
      {R"({"unknown": 1})", bad},
      {R"({"id": "5"})", bad},  // text where a number belongs
      {R"({"id": 1.0})", bad},  // not an integer literal
      {R"({"id": 1e2})", bad},
      {R"({"id": 9223372036854775808})", bad},  // overflows int64
      {R"({"id": 1e400})", bad},                // overflows a double
      {R"({"ids": [1, "x"]})", bad},
      {R"({"items": [{"label": 1}]})", bad},
      {R"([1])", bad},
      {R"({"unknown": 1} {})", bad},  // the first value fails first
      {R"({"id": 1} {"id": 2})", trailing},
      {R"({"id": 1}x)", trailing},
      {std::string(R"({"name": ")") + std::string(8 << 20, 'a') + "\"}", bad},
  };
  for (const auto& c : cases) {
    auto s = decodeSample(c.body);
    ASSERT_FALSE(s.ok()) << c.body.substr(0, 60);
    EXPECT_EQ(s.error().status(), 422);
    EXPECT_EQ(s.error().message(), c.message) << c.body.substr(0, 60);
  }
  auto spaced = decodeSample("{\"id\": 1}\r\n\t ");
  EXPECT_TRUE(spaced.ok());
}

// Zero and negative numbers are refused, and so is anything above INT64_MAX. A plus sign and
// leading zeros are accepted, but a leading blank is not.
TEST(PathID, ParsesPositiveDecimal) {
  struct Case {
    const char* text;
    // Zero can stand for refusal because it is never an accepted ID.
    int64_t want;  // 0: refused
  };
  const Case cases[] = {{"5", 5},
                        {"+7", 7},
                        {"007", 7},
                        {"0", 0},
                        {"-3", 0},
                        {"abc", 0},
                        {"", 0},
                        {"1.0", 0},
                        {"9223372036854775807", INT64_MAX},
                        {"9223372036854775808", 0},
                        {" 1", 0}};
  for (const auto& c : cases) {
    http::Request r;
    r.params = {{"id", c.text}};
    auto id = app::pathID(r);
    if (c.want == 0) {
      ASSERT_FALSE(id.ok()) << c.text;
      EXPECT_EQ(id.error().message(), "ID 不正确");
    } else {
      ASSERT_TRUE(id.ok()) << c.text;
      EXPECT_EQ(*id, c.want);
    }
  }
}

namespace {

// Combines the field options: omitEmpty leaves the member out, and nullWhenEmpty writes an empty
// list as null. The optional list needs neither, since an unset one is null and a set but empty
// one is [].
struct Flagged {
  bool is_summary = false;
  int64_t id = 0;
  std::vector<std::string> tags;
  std::optional<std::vector<int64_t>> ids;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("is_summary", &Flagged::is_summary, json::omitEmpty),
                      json::field("id", &Flagged::id),
                      json::field("tags", &Flagged::tags, json::nullWhenEmpty),
                      json::field("ids", &Flagged::ids)};
  }
};

}  // namespace

TEST(JsonWriter, OmitEmptyAndNullWhenEmpty) {
  EXPECT_EQ(json::toJson(Flagged{}), R"({"id":0,"tags":null,"ids":null})");
  EXPECT_EQ(json::toJson(Flagged{true, 3, {"a"}, std::vector<int64_t>{}}),
            R"({"is_summary":true,"id":3,"tags":["a"],"ids":[]})");
}
