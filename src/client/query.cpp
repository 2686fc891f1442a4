/*
 * Turns plain text into query strings and path segments for API requests. Both escapers work byte
 * by byte, so a multi-byte UTF-8 character becomes one %XX group per byte. They treat blanks and
 * delimiters differently, so one cannot stand in for the other.
 */
#include "client/query.h"

namespace vantrel::client {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// High half first: byte 0xE4 indexes 14, then 4, giving %E4. A signed char could make the index
// negative.
void percent(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

}  // namespace

std::string queryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      percent(out, c);
    }
  }
  return out;
}

std::string encodeQuery(const std::map<std::string, std::string>& params) {
  std::string out;
  for (const auto& [key, value] : params) {
    // Even an empty first key has left "=" in out by the second pair, so this test is enough.
    if (!out.empty()) out.push_back('&');
    out += queryEscape(key);
    out.push_back('=');
    out += queryEscape(value);
  }
  return out;
}

std::string pathEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    const bool keep = unreserved(c) || c == '$' || c == '&' || c == '+' || c == ',' || c == ':' ||
                      c == ';' || c == '=' || c == '@';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      percent(out, c);
    }
  }
  return out;
}

}  // namespace vantrel::client
