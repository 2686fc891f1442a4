// Instants, calendar dates and business time zones.
#pragma once

#include <cctz/time_zone.h>

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::timeutil {

using Clock = std::chrono::system_clock;

// RFC 3339 in UTC with up to nine fractional digits, trailing zeros dropped, suffix "Z".
std::string formatInstant(Clock::time_point t);
// The current instant in the form above.
std::string timestamp();

// Resolves an IANA zone name: the host's zone database first, then the rules compiled into
// the program. "UTC" (or "") and "Local" are understood; an unknown name is a failure.
Result<cctz::time_zone> loadZone(std::string_view name);

// Calendar date (YYYY-MM-DD) of `t` in `zone`.
std::string formatDate(Clock::time_point t, const cctz::time_zone& zone);
// Formats `t` in `zone` with a cctz/strftime pattern.
std::string formatIn(Clock::time_point t, const cctz::time_zone& zone, const char* pattern);

}  // namespace vantrel::timeutil
