// Identifiers of device events and registrations.
#pragma once

#include <cstdint>
#include <string>

#include "common/time.h"

namespace quorvel {

// "app-" + microseconds since the epoch + "-" + a secure random integer
// below 2147483647, all in plain decimal.
std::string newEventId(const Clock& clock = systemClock());

// A uniformly drawn integer in [0, bound) from the strong random source.
// `bound` must be at least 1.
std::uint32_t secureRandomBelow(std::uint32_t bound);

}  // namespace quorvel
