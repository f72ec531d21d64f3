#include "agent/event_id.h"

#include <gcrypt.h>

#include <mutex>

namespace quorvel {

namespace {

// libgcrypt wants one initialisation per process before any use; another
// module may already have done it.
void ensureGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      gcry_check_version(nullptr);
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
  });
}

}  // namespace

std::uint32_t secureRandomBelow(std::uint32_t bound) {
  ensureGcrypt();
  // Rejection sampling keeps the draw uniform for any bound.
  const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    std::uint32_t draw;
    gcry_randomize(&draw, sizeof draw, GCRY_STRONG_RANDOM);
    if (draw < limit) return draw % bound;
  }
}

std::string newEventId(const Clock& clock) {
  const Micros now = clock.now();
  return "app-" + std::to_string(now) + "-" + std::to_string(secureRandomBelow(2147483647u));
}

}  // namespace quorvel
