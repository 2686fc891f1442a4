/*
 * Splits JSON text into raw pieces by position and joins such pieces again. objectMembers and
 * arrayElements have the whole text validated first, then step through it with skipSpace,
 * stringEnd and valueEnd, which rely on that and report no errors of their own. Callers decode a
 * piece with stringValue or integerValue when they need its value, or edit the map and hand it to
 * encodeMembers.
 */
#include "client/raw_json.h"

#include <boost/json/parse.hpp>

#include "base/json_layout.h"
#include "base/json_writer.h"
#include "client/numbers.h"

namespace vantrel::client {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void skipSpace(std::string_view s, size_t& i) {
  while (i < s.size() && isSpace(s[i])) ++i;
}

// The end of the string that starts at the quote at `i`, after its closing quote.
size_t stringEnd(std::string_view s, size_t i) {
  // A backslash skips two bytes, so an escaped quote does not end the string.
  size_t end = i + 1;
  while (end < s.size() && s[end] != '"') end += s[end] == '\\' ? 2 : 1;
  return std::min(end + 1, s.size());
}

// The end of the value that starts at `i` (valid JSON assumed).
size_t valueEnd(std::string_view s, size_t i) {
  size_t depth = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      // Strings are jumped over whole, so brackets and commas inside them never change the depth.
      i = stringEnd(s, i);
      if (depth == 0) return i;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // At depth 0 the bracket closes the enclosing container: in [12] the value is 12 and the "]"
      // stays for the caller.
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || isSpace(c))) {
      return i;
    }
    ++i;
  }
  return i;
}

}  // namespace

std::optional<JsonMembers> objectMembers(std::string_view s, bool strictUtf8) {
  // The loop below reads s[i] without checking the length; it may do so because text that is cut
  // short or malformed is turned away here.
  if (!json::validityFault(s, strictUtf8).empty()) return std::nullopt;
  size_t i = 0;
  skipSpace(s, i);
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  ++i;
  JsonMembers members;
  for (;;) {
    skipSpace(s, i);
    if (s[i] == '}') break;
    const size_t keyEnd = stringEnd(s, i);
    boost::system::error_code ec;
    boost::json::parse_options options;
    boost::json::value key = boost::json::parse(s.substr(i, keyEnd - i), ec, {}, options);
    if (ec || !key.is_string()) return std::nullopt;
    i = keyEnd;
    skipSpace(s, i);
    ++i;  // ':'
    skipSpace(s, i);
    const size_t end = valueEnd(s, i);
    // The piece carries no blanks around it, so callers can compare it directly with texts such as
    // null or true.
    members[std::string(key.get_string())] = std::string(s.substr(i, end - i));
    i = end;
    skipSpace(s, i);
    if (s[i] == ',') ++i;
  }
  return members;
}

std::optional<std::vector<std::string>> arrayElements(std::string_view s) {
  if (!json::validityFault(s).empty()) return std::nullopt;
  size_t i = 0;
  skipSpace(s, i);
  if (i >= s.size() || s[i] != '[') return std::nullopt;
  ++i;
  std::vector<std::string> elements;
  for (;;) {
    skipSpace(s, i);
    if (s[i] == ']') break;
    const size_t end = valueEnd(s, i);
    elements.emplace_back(s.substr(i, end - i));
    i = end;
    skipSpace(s, i);
    if (s[i] == ',') ++i;
  }
  return elements;
}

std::optional<std::string> stringValue(std::string_view s) {
  boost::system::error_code ec;
  boost::json::parse_options options;
  options.allow_invalid_utf8 = true;
  boost::json::value v = boost::json::parse(s, ec, {}, options);
  if (ec || !v.is_string()) return std::nullopt;
  return std::string(v.get_string());
}

std::optional<int64_t> integerValue(std::string_view s) {
  size_t from = s.find_first_not_of(" \t\r\n");
  size_t to = s.find_last_not_of(" \t\r\n");
  if (from == s.npos) return std::nullopt;
  const std::string_view digits = s.substr(from, to + 1 - from);
  // JSON has no leading plus, so "+5" is refused before parseInt64 sees it.
  if (!digits.empty() && digits[0] == '+') return std::nullopt;
  return parseInt64(digits);
}

std::string encodeMembers(const JsonMembers& members) {
  json::Writer w;
  w.beginObject();
  for (const auto& [key, value] : members) {
    // Values go in as they are, so each must already be valid JSON; plain text has to pass through
    // jsonString first.
    w.key(key);
    w.raw(value);
  }
  w.endObject();
  return w.take();
}

std::string jsonString(std::string_view text) {
  json::Writer w;
  w.string(text);
  return w.take();
}

std::string idArray(const std::vector<int64_t>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out.push_back(',');
    out += std::to_string(ids[i]);
  }
  return out + "]";
}

}  // namespace vantrel::client
