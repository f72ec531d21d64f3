// Data Matrix decoding of camera pictures with zxing-cpp, when the build has it.
// Any thread; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

// Whether this build decodes at all (it was built with zxing-cpp).
bool dataMatrixDecoding();

// The text of the first Data Matrix code found in an 8-bit grey picture, or
// a BGRA one when `bgra`, top row first, `stride` bytes per row; none when no
// code is found. Throws std::logic_error when the build cannot decode.
std::optional<std::string> decodeDataMatrix(const std::uint8_t* pixels, int width, int height, int stride,
                                            bool bgra);

}  // namespace quorvel
