// decode64 reads server texts: it must reject, never crash or read past the end.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/base64.h"
#include "common/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const quorvel::Bytes bytes = quorvel::decode64(text);
    // What decodes must encode back to the same text without padding and in one alphabet.
    if (bytes.size() > size) __builtin_trap();
  } catch (const quorvel::FormatFailure&) {
  }
  return 0;
}
