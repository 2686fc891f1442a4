// An instant with the UTC offset it was written with, as the update records carry it: JSON text
// in RFC 3339 with up to nine fractional digits (trailing zeros dropped) and the offset, or "Z"
// for UTC. The zero value is the first instant of year 1 in UTC, written 0001-01-01T00:00:00Z.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_record.h"

namespace vantrel::update {

class Instant {
 public:
  Instant() = default;
  // The current instant with the host's local offset.
  static Instant now();
  // The instant `t` with the host's local offset at that instant.
  static Instant local(std::chrono::system_clock::time_point t);
  // Strict RFC 3339 (years 0000-9999, "T", an offset or "Z"); nullopt when the text is not.
  static std::optional<Instant> parse(std::string_view text);

  std::string format() const;
  // Whole seconds, for log lines: 2025-05-06T10:11:12+08:00.
  std::string formatSeconds() const;
  bool isZero() const { return seconds_ == kYearOneSeconds && nanos_ == 0; }
  // Seconds since 1970 in UTC.
  int64_t unixSeconds() const { return seconds_; }
  int32_t offsetSeconds() const { return offset_; }

  bool operator==(const Instant&) const = default;

  void writeJson(json::Writer& w) const { w.string(format()); }
  static bool readJson(const boost::json::value& j, Instant& out, json::ReadFault* fault);

 private:
  static constexpr int64_t kYearOneSeconds = -62135596800;
  std::string formatWith(bool fraction) const;
  int64_t seconds_ = kYearOneSeconds;
  int32_t nanos_ = 0;
  int32_t offset_ = 0;
};

}  // namespace vantrel::update
