// Feeds arbitrary bytes to every decoder of the standard method codec: each
// must either decode or throw FormatFailure, never crash or read out of
// bounds; what decodes must encode back to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "common/errors.h"
#include "quorvel/engine/standard_method_codec.h"

using namespace quorvel::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const StandardMethodCodec& codec = StandardMethodCodec::instance();
  const ByteView bytes(data, size);
  try {
    const CodecValue value = codec.decodeValue(bytes);
    if (codec.encodeValue(value) != Bytes(data, data + size)) std::abort();
  } catch (const quorvel::FormatFailure&) {
  }
  try {
    const MethodCall call = codec.decodeMethodCall(bytes);
    if (codec.encodeMethodCall(call) != Bytes(data, data + size)) std::abort();
  } catch (const quorvel::FormatFailure&) {
  }
  try {
    const MethodReply reply = codec.decodeReply(bytes);
    if (codec.encodeReply(reply) != Bytes(data, data + size)) std::abort();
  } catch (const quorvel::FormatFailure&) {
  }
  return 0;
}
