#include "platform/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quorvel {
namespace {

// Every requested byte is written (the source may answer in pieces) and
// nothing past them; two draws differ.
TEST(SystemRandom, FillsExactlyTheRequestedBytes) {
  constexpr std::uint8_t kFill = 0xA5;
  constexpr std::size_t kGuard = 32;
  for (const std::size_t count : {std::size_t{0}, std::size_t{16}, std::size_t{255},
                                  std::size_t{256}, std::size_t{257}, std::size_t{1} << 20}) {
    SCOPED_TRACE(count);
    std::vector<std::uint8_t> a(count + kGuard, kFill), b(count + kGuard, kFill);
    systemRandom(a.data(), count);
    systemRandom(b.data(), count);
    EXPECT_TRUE(std::all_of(a.begin() + count, a.end(), [](auto v) { return v == kFill; }));
    if (count >= 16) {
      // 16 bytes all equal to the fill by chance: 2^-128.
      EXPECT_FALSE(std::all_of(a.begin() + count - 16, a.begin() + count,
                               [](auto v) { return v == kFill; }));
      EXPECT_NE(std::vector<std::uint8_t>(a.begin(), a.begin() + count),
                std::vector<std::uint8_t>(b.begin(), b.begin() + count));
    }
  }
}

}  // namespace
}  // namespace quorvel
