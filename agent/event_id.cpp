#include "agent/event_id.h"

#include <gcrypt.h>

#include <cstring>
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

// Each call to the strong generator costs about as much as a few hundred
// bytes of output, so words are drawn from a pool that is refilled whole;
// every byte is handed out once.
std::uint32_t strongRandomWord() {
  static std::mutex mutex;
  static unsigned char pool[512];
  static std::size_t used = sizeof pool;
  std::lock_guard<std::mutex> lock(mutex);
  if (used + sizeof(std::uint32_t) > sizeof pool) {
    ensureGcrypt();
    gcry_randomize(pool, sizeof pool, GCRY_STRONG_RANDOM);
    used = 0;
  }
  std::uint32_t word;
  std::memcpy(&word, pool + used, sizeof word);
  std::memset(pool + used, 0, sizeof word);
  used += sizeof word;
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
