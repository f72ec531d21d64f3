// Test support: JSON texts that attack the decoder.
#pragma once

#include <string>

namespace quorvel::testing {

// Far beyond any bound: a recursive copy or encoding of this overflows the stack.
inline constexpr int kHostileDepth = 100000;

// `depth` arrays nested in one another: "[[[…]]]".
inline std::string nestedArrays(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// A number beyond the range of a double.
inline constexpr const char* kHugeNumber = "1e400";

}  // namespace quorvel::testing
