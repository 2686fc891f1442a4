/*
 * Turns text such as "1m30s" into signed nanoseconds. The sign is taken off first, then each round
 * of the loop consumes a whole part, an optional fraction and a unit from the front of the view
 * and adds the product to an unsigned total. The sign is applied at the end.
 */
#include "client/duration.h"

#include <array>
#include <utility>

namespace vantrel::client {

namespace {

// 2^63, the magnitude of INT64_MIN and one more than INT64_MAX. Sums may reach it because a
// negative span can use it.
constexpr uint64_t kLimit = uint64_t(1) << 63;

constexpr std::array<std::pair<std::string_view, uint64_t>, 8> kUnits = {{
    {"ns", 1},
    {"us", 1000},
    {"\u00b5s", 1000},  // micro sign
    {"\u03bcs", 1000},  // Greek small letter mu
    {"ms", 1000 * 1000},
    {"s", 1000 * 1000 * 1000},
    {"m", 60ull * 1000 * 1000 * 1000},
    {"h", 3600ull * 1000 * 1000 * 1000},
}};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits at the front of `s`, consumed; false on overflow.
bool leadingInt(std::string_view& s, uint64_t& x) {
  size_t i = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    // Checked before multiplying, so x * 10 plus a digit stays far below 2^64 and the test after
    // it sees an unwrapped value.
    if (x > kLimit / 10) return false;
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (x > kLimit) return false;
  }
  s.remove_prefix(i);
  return true;
}

// Fraction digits at the front of `s`, consumed; digits past what 63 bits hold are dropped.
void leadingFraction(std::string_view& s, uint64_t& x, double& scale) {
  size_t i = 0;
  bool overflow = false;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    // Surplus digits are still consumed, or the unit scan would start in the middle of the number.
    // Neither x nor scale changes, so their ratio holds.
    if (overflow) continue;
    if (x > (kLimit - 1) / 10) {
      overflow = true;
      continue;
    }
    const uint64_t y = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (y > kLimit) {
      overflow = true;
      continue;
    }
    x = y;
    // Counts leading zeros too: ".05" ends with x = 5 and scale = 100.
    scale *= 10;
  }
  s.remove_prefix(i);
}

}  // namespace

std::optional<int64_t> parseDuration(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Comes after the sign, so "-0" and "+0" also pass. "00" does not: it goes through the loop and
  // fails for want of a unit.
  if (s == "0") return 0;
  if (s.empty()) return std::nullopt;
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) return std::nullopt;
    uint64_t whole = 0;
    const size_t before = s.size();
    if (!leadingInt(s, whole)) return std::nullopt;
    const bool pre = before != s.size();
    bool post = false;
    uint64_t fraction = 0;
    double scale = 1;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      const size_t at = s.size();
      leadingFraction(s, fraction, scale);
      post = at != s.size();
    }
    // One side of the point is enough: "1.s" and ".5s" are both accepted.
    if (!pre && !post) return std::nullopt;  // "." alone
    size_t i = 0;
    while (i < s.size() && s[i] != '.' && !isDigit(s[i])) ++i;
    if (i == 0) return std::nullopt;  // no unit
    // The unit runs to the next digit or point, so "1m 30s" yields the unit "m " with its space
    // and is refused.
    const std::string_view unitName = s.substr(0, i);
    s.remove_prefix(i);
    uint64_t unit = 0;
    for (const auto& [name, ns] : kUnits) {
      if (name == unitName) unit = ns;
    }
    if (unit == 0) return std::nullopt;
    // Dividing the limit avoids an overflowing product; for "h" the largest whole part is 2562047.
    if (whole > kLimit / unit) return std::nullopt;
    whole *= unit;
    if (fraction > 0) {
      // For "1.5s", 5 * (1e9 / 10) adds 500000000 to 1000000000. The cast drops any part of a
      // nanosecond, so "0.5ns" is 0.
      whole += static_cast<uint64_t>(static_cast<double>(fraction) *
                                     (static_cast<double>(unit) / scale));
      if (whole > kLimit) return std::nullopt;
    }
    total += whole;
    if (total > kLimit) return std::nullopt;
  }
  // 2^63 has no positive int64_t to negate, so the lowest value is returned directly.
  if (negative) return total == kLimit ? INT64_MIN : -static_cast<int64_t>(total);
  if (total > kLimit - 1) return std::nullopt;
  return static_cast<int64_t>(total);
}

}  // namespace vantrel::client
