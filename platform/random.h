// Bytes from the operating system's cryptographically secure random source
// (BCryptGenRandom on Windows, getrandom natively): no generator state of
// our own, nothing to seed, usable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// Fills `out` with `count` random bytes; throws Failure when the source fails.
void systemRandom(std::uint8_t* out, std::size_t count);

}  // namespace quorvel
