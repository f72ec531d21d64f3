/*
 * Fills the buffer from the generator Windows prefers, piece by piece, and throws on the first
 * failure.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <string>

#include "common/errors.h"
#include "platform/random.h"

namespace quorvel {

void systemRandom(std::uint8_t* out, std::size_t count) {
  while (count) {
    // ULONG has 32 bits, so a larger count is split into pieces of at most 1 GiB.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count, 1u << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) throw Failure("BCryptGenRandom failed: " + std::to_string(status));
    out += chunk;
    count -= chunk;
  }
}

}  // namespace quorvel
