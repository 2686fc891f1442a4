/*
 * Checks how instants are written as RFC 3339 text in UTC, how zones are loaded by name, and how
 * the calendar date follows from an instant and a zone.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <regex>

using namespace vantrel;

TEST(Timestamp, Rfc3339WithTrimmedFraction) {
  using namespace std::chrono;
  struct Case {
    int64_t nanos;
    const char* want;
  };
  const Case cases[] = {
      {1'794'720'000'000'000'000, "2026-11-15T05:20:00Z"},
      {1'794'720'000'120'000'000, "2026-11-15T05:20:00.12Z"},
      {1'794'720'000'123'456'789, "2026-11-15T05:20:00.123456789Z"},
      {1'794'720'000'000'000'100, "2026-11-15T05:20:00.0000001Z"},
  };
  for (const auto& c : cases) {
    // A clock coarser than nanoseconds would lose digits in this cast, and the row ending in
    // .123456789 would fail.
    timeutil::Clock::time_point t{duration_cast<timeutil::Clock::duration>(nanoseconds(c.nanos))};
    EXPECT_EQ(timeutil::formatInstant(t), c.want);
  }
  // The fraction is optional, but its last digit must be 1 to 9, so .120 fails where .12 passes.
  EXPECT_TRUE(std::regex_match(timeutil::timestamp(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z)")));
}

TEST(Zones, ResolveKnownRefuseUnknown) {
  auto shanghai = timeutil::loadZone("Asia/Shanghai");
  ASSERT_TRUE(shanghai.ok());
  // 2026-12-31T20:00:00Z is already the next day in Shanghai.
  timeutil::Clock::time_point t{std::chrono::seconds(1798747200)};
  EXPECT_EQ(timeutil::formatDate(t, *shanghai), "2027-01-01");
  EXPECT_EQ(timeutil::formatDate(t, *timeutil::loadZone("UTC")), "2026-12-31");
  // Path-like names must fail as well as a well-formed name that no zone has.
  for (const char* bad : {"Mars/Olympus", "../etc/passwd", "/etc/localtime", "Asia/"}) {
    auto zone = timeutil::loadZone(bad);
    EXPECT_FALSE(zone.ok()) << bad;
  }
  EXPECT_EQ(timeutil::loadZone("Mars/Olympus").error().text(), "unknown time zone Mars/Olympus");
}
