#include "common/time.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "common/testing/time_zone.h"

namespace quorvel {
namespace {

constexpr Micros kJan15 = 1736936430LL * 1'000'000;  // 2025-01-15T10:20:30Z

TEST(IsoTime, FormatsThreeOrSixFractionDigits) {
  struct Case { Micros t; const char* text; } cases[] = {
      {kJan15 + 123'000, "2025-01-15T10:20:30.123Z"},
      {kJan15 + 123'456, "2025-01-15T10:20:30.123456Z"},
      {kJan15, "2025-01-15T10:20:30.000Z"},
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999999Z"},
      {951782400LL * 1'000'000, "2000-02-29T00:00:00.000Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatIsoUtc(c.t), c.text);
    auto parsed = parseIso(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->utc, c.t) << c.text;
    EXPECT_TRUE(parsed->hasZone);
  }
}

TEST(IsoTime, ParsesZonesAndFractions) {
  struct Case { const char* text; Micros utc; } cases[] = {
      {"2025-01-15T10:20:30.123Z", kJan15 + 123'000},
      {"2025-01-15T10:20:30.123456Z", kJan15 + 123'456},
      {"2025-01-15T10:20:30.1234567891Z", kJan15 + 123'456},  // kept to microseconds
      {"2025-01-15T12:20:30+02:00", kJan15},
      {"2025-01-15T08:50:30-0130", kJan15},
      {"2025-01-15T11:20:30+01", kJan15},
      {"2025-01-15 10:20:30Z", kJan15},
      {"2025-01-15T10:20Z", kJan15 - 30'000'000},
      {"20250115T102030Z", kJan15},
  };
  for (const auto& c : cases) {
    auto parsed = parseIso(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->utc, c.utc) << c.text;
    EXPECT_TRUE(parsed->hasZone) << c.text;
  }
}

TEST(IsoTime, RejectsMalformedTexts) {
  for (const char* text : {"", "bad", "2025", "2025-13-01", "2025-02-30", "2025-01-15T25:00",
                           "2025-01-15T10:20:30.", "2025-01-15T10:20:30Zjunk",
                           "2025-01-15T10:20:30+2", "2025-01-15T"}) {
    EXPECT_FALSE(parseIso(text)) << text;
  }
}

TEST(IsoTime, TimeWithoutZoneKeepsItsWallClockFields) {
  auto parsed = parseIso("2025-01-15T10:20:30");
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->hasZone);
  EXPECT_EQ(parsed->wall.hour, 10);
  EXPECT_EQ(parsed->wall.second, 30);
  const CivilTime back = toLocal(parsed->utc);
  EXPECT_EQ(back.hour, 10);
  EXPECT_EQ(back.minute, 20);
  auto dateOnly = parseIso("2025-01-15");
  ASSERT_TRUE(dateOnly);
  EXPECT_FALSE(dateOnly->hasZone);
  EXPECT_EQ(toLocal(dateOnly->utc).hour, 0);
}

#ifndef _WIN32
using quorvel::testing::WithTimeZone;

TEST(LocalTime, FollowsTheConfiguredZone) {
  WithTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  const auto winter = parseIso("2024-03-05T07:04:09.000Z");
  ASSERT_TRUE(winter);
  CivilTime local = toLocal(winter->utc);
  EXPECT_EQ(local.day, 5);
  EXPECT_EQ(local.hour, 8);
  EXPECT_EQ(local.minute, 4);

  const auto summer = parseIso("2024-07-01T12:00:00Z");
  EXPECT_EQ(toLocal(summer->utc).hour, 14);

  const auto naive = parseIso("2024-03-05T08:04:09");
  ASSERT_TRUE(naive);
  EXPECT_EQ(naive->utc, winter->utc);
}
#endif

TEST(Clock, FakeClockMovesOnlyWhenTold) {
  FakeClock clock(5);
  EXPECT_EQ(clock.now(), 5);
  clock.advance(10);
  EXPECT_EQ(clock.now(), 15);
  EXPECT_GT(nowMicros(), kJan15);
}

}  // namespace
}  // namespace quorvel
