/*
 * Checks identity text by scanning every character, with ASCII ranges that do not depend on the
 * locale. The hex forms share one test of length and alphabet. The version test splits at the
 * first '+', checks the build part and then walks the three dotted numbers.
 */
#include "update/identity.h"

namespace vantrel::update {

namespace {

bool isLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool lowerHexOfLength(std::string_view s, size_t min, size_t max) {
  if (s.size() < min || s.size() > max) return false;
  for (char c : s) {
    if (!isLowerHex(c)) return false;
  }
  return true;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// 0|[1-9][0-9]*
bool isNumber(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isDigit(c)) return false;
  }
  return s.size() == 1 || s[0] != '0';
}

// [0-9A-Za-z-]+
bool isIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool isOperationID(std::string_view s) {
  return lowerHexOfLength(s, 32, 32);
}

bool isCommitID(std::string_view s) {
  // Any length from 40 to 64 passes, not just the two ends.
  return lowerHexOfLength(s, 40, 64);
}

bool isSHA256(std::string_view s) {
  return lowerHexOfLength(s, 64, 64);
}

bool isStableVersion(std::string_view s) {
  std::string_view core = s;
  size_t plus = s.find('+');
  if (plus != std::string_view::npos) {
    core = s.substr(0, plus);
    std::string_view build = s.substr(plus + 1);
    // Dot-separated identifiers, none empty.
    for (;;) {
      size_t dot = build.find('.');
      // On the last identifier dot is npos and substr takes the rest, so it is checked before the
      // loop ends. "1.2.3+" and "1.2.3+a..b" both fail here on an empty identifier.
      if (!isIdentifier(build.substr(0, dot))) return false;
      if (dot == std::string_view::npos) break;
      build.remove_prefix(dot + 1);
    }
  }
  for (int part = 0; part < 3; ++part) {
    size_t dot = core.find('.');
    bool last = part == 2;
    if (last != (dot == std::string_view::npos)) return false;
    if (!isNumber(core.substr(0, dot))) return false;
    if (!last) core.remove_prefix(dot + 1);
  }
  return true;
}

}  // namespace vantrel::update
