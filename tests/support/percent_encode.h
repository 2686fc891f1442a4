// Percent-encoding for query values that tests put into request targets.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// Every byte but the unreserved characters of a URI (ASCII letters and digits, '-', '.', '_'
// and '~') as %XX with upper-case hex digits, so that a value reaches the service intact
// whatever it holds: blanks, '%', '&', '+', NUL, UTF-8 or invalid bytes.
inline std::string percentEncode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace testing_support
