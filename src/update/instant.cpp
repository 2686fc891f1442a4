/*
 * Converts between RFC 3339 text, system clock times and an instant held as UTC seconds,
 * nanoseconds and an offset. Parsing subtracts the offset to reach UTC and formatting adds it
 * back, so the text keeps the local time it was written with. Counts before 1970 are negative, so
 * splitting them into days or seconds goes through floorDiv.
 */
#include "update/instant.h"

#include <time.h>

#include <cstdio>

namespace vantrel::update {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Rounds down where C++ division rounds toward zero: floorDiv(-1, 86400) is -1, not 0, which
// leaves 86399 as the second of the day instead of a negative one.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Reads exactly `n` decimal digits at `pos`.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

Instant Instant::local(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  Instant out;
  out.seconds_ = floorDiv(ns, 1000000000);
  // Half a second before 1970 becomes -1 seconds and 500000000 nanoseconds, so the fraction is
  // never negative.
  out.nanos_ = static_cast<int32_t>(ns - out.seconds_ * 1000000000);
  time_t secs = static_cast<time_t>(out.seconds_);
  struct tm tmLocal {};
  // The offset is looked up for this very instant, so daylight saving time counts. If the lookup
  // fails, the instant is still right and is shown in UTC.
  out.offset_ = localtime_r(&secs, &tmLocal) ? static_cast<int32_t>(tmLocal.tm_gmtoff) : 0;
  return out;
}

Instant Instant::now() {
  return local(std::chrono::system_clock::now());
}

std::optional<Instant> Instant::parse(std::string_view s) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The size test has to come before the direct uses of s[4] and later; digits checks its own
  // bounds. The shortest valid text has 20 characters, 19 for date and time and one for "Z".
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) ||
      s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  // A leap second, written as 60, is refused.
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(day))};
  // This refuses days that the month lacks, such as 30 February, and takes leap years into
  // account.
  if (!date.ok()) return std::nullopt;
  size_t pos = 19;
  int64_t nanos = 0;
  if (s[pos] == '.') {
    size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits after the ninth are read but dropped, without rounding.
      if (pos - start < 9) nanos = nanos * 10 + (s[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".5" gives 5, then eight more zeros make 500000000.
    for (size_t n = pos - start; n < 9; ++n) nanos *= 10;
  }
  int offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else {
    int oh = 0, om = 0;
    // The offset must be exactly the six characters left. Testing that first also keeps s[pos] in
    // range when the text has ended.
    if (pos + 6 != s.size() || (s[pos] != '+' && s[pos] != '-') || !digits(s, pos + 1, 2, oh) ||
        s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = (s[pos] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    pos += 6;
  }
  if (pos != s.size()) return std::nullopt;
  int64_t dayCount = sys_days(date).time_since_epoch().count();
  Instant out;
  // With +08:00 the offset is 28800, so 10:11:12 local time is stored as 02:11:12 UTC.
  out.seconds_ = dayCount * 86400 + hour * 3600 + minute * 60 + second - offset;
  out.nanos_ = static_cast<int32_t>(nanos);
  out.offset_ = offset;
  return out;
}

std::string Instant::formatWith(bool fraction) const {
  int64_t local = seconds_ + offset_;
  int64_t dayCount = floorDiv(local, 86400);
  int64_t secOfDay = local - dayCount * 86400;
  year_month_day date{sys_days(days(dayCount))};
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()),
                        unsigned(date.month()), unsigned(date.day()), int(secOfDay / 3600),
                        int(secOfDay / 60 % 60), int(secOfDay % 60));
  std::string out(buf, static_cast<size_t>(n));
  if (fraction && nanos_ != 0) {
    char frac[16];
    // The fraction is not zero here, so dropping zeros stops at a digit and never reaches the dot:
    // 500000000 becomes ".5".
    std::snprintf(frac, sizeof frac, ".%09d", nanos_);
    std::string f(frac);
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  // Text read with "+00:00" has offset 0 as well and so is written back with "Z".
  if (offset_ == 0) {
    out += 'Z';
  } else {
    int32_t abs = offset_ < 0 ? -offset_ : offset_;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_ < 0 ? '-' : '+', abs / 3600,
                  abs / 60 % 60);
    out += buf;
  }
  return out;
}

std::string Instant::format() const {
  return formatWith(true);
}

std::string Instant::formatSeconds() const {
  return formatWith(false);
}

bool Instant::readJson(const boost::json::value& j, Instant& out, json::ReadFault* fault) {
  // A JSON null counts as success and leaves `out` as the caller set it.
  if (j.is_null()) return true;
  auto set = [&](std::string_view reason) {
    if (fault) fault->reason = reason;
    return false;
  };
  if (!j.is_string()) return set("expected an RFC 3339 time");
  auto parsed = parse(j.get_string());
  if (!parsed) return set("expected an RFC 3339 time");
  out = *parsed;
  return true;
}

}  // namespace vantrel::update
