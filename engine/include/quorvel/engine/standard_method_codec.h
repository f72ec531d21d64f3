// The standard method codec: how calls, replies and values travel as bytes.
//
// Wire format (all multi-byte numbers little-endian):
//
//   value    := tag payload
//     tag 0x00 null      (no payload)
//     tag 0x01 false     (no payload)
//     tag 0x02 true      (no payload)
//     tag 0x03 int32     4 bytes, two's complement
//     tag 0x04 int64     8 bytes, two's complement
//     tag 0x05 double    8 bytes, IEEE 754 binary64
//     tag 0x06 text      size, then that many bytes of UTF-8
//     tag 0x07 list      count, then count values
//     tag 0x08 map       count, then count times (key: size + UTF-8 bytes, value)
//   size, count := unsigned LEB128 varint (7 bits per byte, low group
//                  first, high bit = more follows) in its shortest form,
//                  value below 2^32
//
//   method call := method name (size + UTF-8 bytes), then one value
//                  (null when the method takes no argument)
//   reply       := empty                      not implemented
//                | 0x00 value                 success
//                | 0x01 code message details  error: code and message as
//                                             size + UTF-8 bytes, details a
//                                             value (null when none)
//
// Decoding is strict, so every message has one encoding: a truncated
// message, an unknown tag, bytes after the end, a varint longer than needed,
// invalid UTF-8, a duplicate map key, or nesting deeper than
// kMaxDepth fails with quorvel::FormatFailure. It never reads out of bounds
// and never allocates more than the input can describe. Encoding a text that
// is not valid UTF-8 fails with FormatFailure too.
//
// Stateless; one shared instance; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quorvel/engine/codec_value.h"

namespace quorvel::engine {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

struct MethodCall {
  std::string method;
  CodecValue arguments;
};

// The outcome of one call as the caller sees it.
struct MethodReply {
  enum class Kind { Success, Error, NotImplemented };
  Kind kind = Kind::NotImplemented;
  CodecValue value;  // Success
  std::string errorCode;
  std::string errorMessage;
  CodecValue errorDetails;

  static MethodReply success(CodecValue value = {}) {
    MethodReply r;
    r.kind = Kind::Success;
    r.value = std::move(value);
    return r;
  }
  static MethodReply error(std::string code, std::string message = {}, CodecValue details = {}) {
    MethodReply r;
    r.kind = Kind::Error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.errorDetails = std::move(details);
    return r;
  }
  static MethodReply notImplemented() { return MethodReply(); }

  bool isSuccess() const { return kind == Kind::Success; }
  bool isError() const { return kind == Kind::Error; }
  bool isNotImplemented() const { return kind == Kind::NotImplemented; }

  // The success value; an error reply throws quorvel::ChannelError (details
  // as JSON), not implemented throws quorvel::MissingPlugin(channel).
  const CodecValue& valueOrThrow(const std::string& channel) const;

  bool operator==(const MethodReply& other) const = default;
};

class StandardMethodCodec {
 public:
  static constexpr int kMaxDepth = 64;

  static const StandardMethodCodec& instance();

  Bytes encodeValue(const CodecValue& value) const;
  CodecValue decodeValue(ByteView bytes) const;

  Bytes encodeMethodCall(const MethodCall& call) const;
  MethodCall decodeMethodCall(ByteView bytes) const;

  Bytes encodeReply(const MethodReply& reply) const;
  Bytes encodeSuccess(const CodecValue& value) const;
  Bytes encodeError(const std::string& code, const std::string& message,
                    const CodecValue& details) const;
  Bytes encodeNotImplemented() const { return {}; }
  MethodReply decodeReply(ByteView bytes) const;
};

}  // namespace quorvel::engine
