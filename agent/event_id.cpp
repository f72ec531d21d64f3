#include "agent/event_id.h"

#include "platform/random.h"

namespace quorvel {

namespace {

std::uint32_t strongRandomWord() {
  std::uint32_t word;
  systemRandom(reinterpret_cast<std::uint8_t*>(&word), sizeof word);
  return word;
}

}  // namespace

std::uint32_t secureRandomBelow(std::uint32_t bound) {
  // Rejection sampling keeps the draw uniform for any bound.
  const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    const std::uint32_t draw = strongRandomWord();
    if (draw < limit) return draw % bound;
  }
}

std::string newEventId(const Clock& clock) {
  const Micros now = clock.now();
  return "app-" + std::to_string(now) + "-" + std::to_string(secureRandomBelow(2147483647u));
}

}  // namespace quorvel
