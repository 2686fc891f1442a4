// The timeout's span syntax.
#include <gtest/gtest.h>

#include "client/duration.h"

namespace vantrel::client {
namespace {

TEST(Duration, ReadsSpansWithUnits) {
  // Both are counts of nanoseconds, the unit parseDuration returns.
  constexpr int64_t ms = 1000000, s = 1000 * ms;
  struct Case {
    std::string text;
    // No value means the text is refused. The largest accepted span is INT64_MAX nanoseconds; one
    // more is refused and does not wrap round. A bare "0" needs no unit, "30" does. Both Unicode
    // signs for micro, U+00B5 and U+03BC, are read like "us".
    std::optional<int64_t> ns;
  } cases[] = {
      {"30s", 30 * s},
      {"500ms", 500 * ms},
      {"1.5s", 1500 * ms},
      {"1m30s", 90 * s},
      {"2h", 7200 * s},
      {"250us", 250000},
      {"250\u00b5s", 250000},
      {"250\u03bcs", 250000},
      {"7ns", 7},
      {".5s", 500 * ms},
      {"1.s", s},
      {"1h2m3s4ms5us6ns", 3723 * s + 4 * ms + 5006},
      {"0", 0},
      {"-1s", -s},
      {"+1s", s},
      {"2562047h47m16.854775807s", INT64_MAX},
      {"2562047h47m16.854775808s", std::nullopt},
      {"9223372036854775808ns", std::nullopt},
      {"", std::nullopt},
      {"30", std::nullopt},
      {"s", std::nullopt},
      {".s", std::nullopt},
      {"1x", std::nullopt},
      {"1 s", std::nullopt},
      {"1S", std::nullopt},
      {"1s ", std::nullopt},
      {"--1s", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDuration(c.text), c.ns) << c.text;
}

}  // namespace
}  // namespace vantrel::client
