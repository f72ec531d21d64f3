// The DER reader takes the company key from the server: reject, never crash or over-read.
#include <cstddef>
#include <cstdint>

#include "agent/telemetry_crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const quorvel::RsaPublicKey key = quorvel::readRsaPublicKeyDer(data, size);
    if (key.modulus.size() > size || key.exponent.size() > size) __builtin_trap();
  } catch (const quorvel::FormatFailure&) {
  }
  return 0;
}
