/*
 * Checks and reformats JSON as text, without building values from it. The check runs Boost.JSON's
 * parser with a handler that stores nothing, then looks at what follows the first value. The
 * layout is a single pass over text that must already be valid: it copies tokens, drops white
 * space between them and adds its own line breaks. Output gathers in a buffer that goes to the
 * callback whenever it has grown large enough, and once more at the end.
 */
#include "base/json_layout.h"

#include <boost/json/basic_parser_impl.hpp>

namespace vantrel::json {

namespace {

// Accepts every event: the parser alone decides validity.
struct NullHandler {
  // The largest size_t lifts the parser's size limits, leaving nesting depth as the one limit set
  // here.
  static constexpr size_t max_object_size = size_t(-1);
  static constexpr size_t max_array_size = size_t(-1);
  static constexpr size_t max_key_size = size_t(-1);
  static constexpr size_t max_string_size = size_t(-1);
  using ec = boost::system::error_code;
  using sv = boost::json::string_view;
  bool on_document_begin(ec&) { return true; }
  bool on_document_end(ec&) { return true; }
  bool on_array_begin(ec&) { return true; }
  bool on_array_end(size_t, ec&) { return true; }
  bool on_object_begin(ec&) { return true; }
  bool on_object_end(size_t, ec&) { return true; }
  bool on_string_part(sv, size_t, ec&) { return true; }
  bool on_string(sv, size_t, ec&) { return true; }
  bool on_key_part(sv, size_t, ec&) { return true; }
  bool on_key(sv, size_t, ec&) { return true; }
  bool on_number_part(sv, ec&) { return true; }
  bool on_int64(int64_t, sv, ec&) { return true; }
  bool on_uint64(uint64_t, sv, ec&) { return true; }
  bool on_double(double, sv, ec&) { return true; }
  bool on_bool(bool, ec&) { return true; }
  bool on_null(ec&) { return true; }
  bool on_comment_part(sv, ec&) { return true; }
  bool on_comment(sv, ec&) { return true; }
};

constexpr size_t kMaxDepth = 10000;
constexpr size_t kIndentFlush = 64 * 1024;

}  // namespace

std::string validityFault(std::string_view text, bool strictUtf8) {
  boost::json::parse_options options;
  options.allow_invalid_utf8 = !strictUtf8;
  options.max_depth = kMaxDepth;
  boost::json::basic_parser<NullHandler> parser(options);
  boost::system::error_code ec;
  // Given the whole input, the parser stops after the first complete value.
  const size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // Blank text holds no value at all, so it gets the same message as text that breaks off.
  if (ec == boost::json::error::incomplete || text.find_first_not_of(" \t\r\n") == text.npos) {
    return "unexpected end of JSON input";
  }
  if (ec) return ec.message() + " at byte " + std::to_string(used);
  // Only white space may follow the value: "{} x" is refused at byte 3.
  const size_t rest = text.find_first_not_of(" \t\r\n", used);
  if (rest != text.npos)
    return "invalid character after top-level value at byte " + std::to_string(rest);
  return {};
}

bool layout(std::string_view json, std::string_view unit,
            const std::function<bool(std::string_view)>& out, size_t depth) {
  std::string buf;
  buf.reserve(kIndentFlush + 4096);
  const bool indented = !unit.empty();
  // Reads `depth` at the time of the call, so the cases below must change it before calling this.
  auto newline = [&] {
    if (!indented) return;
    buf.push_back('\n');
    for (size_t i = 0; i < depth; ++i) buf.append(unit);
  };
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const size_t n = json.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = json[i];
    switch (c) {
      case '"': {
        // Copy the whole string, escapes included.
        size_t end = i + 1;
        while (end < n && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
        buf.append(json.substr(i, end + 1 - i));
        i = end;
        break;
      }
      case '{':
      case '[': {
        buf.push_back(c);
        // Looks ahead for an empty container, which is written whole and leaves the depth alone.
        size_t next = i + 1;
        while (next < n && isSpace(json[next])) ++next;
        if (next < n && (json[next] == '}' || json[next] == ']')) {
          buf.push_back(json[next]);
          i = next;
        } else {
          ++depth;
          newline();
        }
        break;
      }
      case '}':
      case ']':
        // Lowered before the line break, so the bracket lines up with the line that opened it.
        // Balanced brackets keep the unsigned depth from falling below its starting level.
        --depth;
        newline();
        buf.push_back(c);
        break;
      case ',':
        buf.push_back(c);
        newline();
        break;
      case ':':
        buf.append(indented ? ": " : ":");
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        break;
      default:
        // Numbers, true, false and null pass through byte by byte, keeping their exact spelling.
        buf.push_back(c);
    }
    // Tested between tokens, so a long string can make a piece larger than 64 KiB. The piece views
    // `buf`, which is then reused, so `out` must not keep the view after returning.
    if (buf.size() >= kIndentFlush) {
      if (!out(buf)) return false;
      buf.clear();
    }
  }
  return buf.empty() || out(buf);
}

}  // namespace vantrel::json
