#include "agent/event_id.h"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(EventId, IsPrefixTimeAndRandomNumber) {
  const FakeClock clock(1736935200123456);
  const std::regex shape("app-1736935200123456-(0|[1-9][0-9]*)");
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    const std::string id = newEventId(clock);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(id, m, shape)) << id;
    EXPECT_LT(std::stoll(m[1].str()), 2147483647LL);
    ids.insert(id);
  }
  // Same microsecond, so only the random part tells them apart.
  EXPECT_GT(ids.size(), 1u);
  EXPECT_NE(newEventId(), newEventId());
}

TEST(EventId, RandomStaysBelowTheBound) {
  EXPECT_EQ(secureRandomBelow(1), 0u);
  std::set<std::uint32_t> values;
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t v = secureRandomBelow(3);
    ASSERT_LT(v, 3u);
    values.insert(v);
  }
  EXPECT_EQ(values.size(), 3u);
}

}  // namespace
}  // namespace quorvel
