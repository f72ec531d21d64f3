/*
 * Translates values, method calls and replies to and from a compact binary form. Writer appends to
 * a byte buffer and Reader walks a view with a position; their value methods mirror each other and
 * recurse through lists and maps, so a change to one needs the same change in the other. A value
 * is a tag byte followed by its payload, and sizes are varints. Input that breaks the format, and
 * values that cannot be represented, raise FormatFailure.
 */
#include "quorvel/engine/standard_method_codec.h"

#include <bit>
#include <cstring>

#include "common/errors.h"
#include "common/text.h"

namespace quorvel::engine {

namespace {

// These numbers are the wire format: both ends must agree on them, so changing one breaks peers
// that still use the old one.
enum Tag : std::uint8_t {
  kNull = 0x00,
  kFalse = 0x01,
  kTrue = 0x02,
  kInt32 = 0x03,
  kInt64 = 0x04,
  kDouble = 0x05,
  kText = 0x06,
  kList = 0x07,
  kMap = 0x08,
};

// The first byte of a reply, read apart from the value tags, so sharing numbers with them is
// harmless. A null success is 00 00.
constexpr std::uint8_t kReplySuccess = 0x00;
constexpr std::uint8_t kReplyError = 0x01;

class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out) {}

  void byte(std::uint8_t b) { out_.push_back(b); }

  // Least significant byte first, whatever the host's byte order: the int32 value 258 becomes 02
  // 01 00 00.
  void fixed(std::uint64_t bits, int width) {
    for (int i = 0; i < width; ++i) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }

  // Seven bits per byte, lowest first, with the high bit set on all but the last. 300 gives AC,
  // then 300 >> 7 = 2 gives 02.
  void varint(std::uint64_t n) {
    while (n >= 0x80) {
      out_.push_back(static_cast<std::uint8_t>(n | 0x80));
      n >>= 7;
    }
    out_.push_back(static_cast<std::uint8_t>(n));
  }

  void text(const std::string& s) {
    if (!isValidUtf8(s)) throw FormatFailure("codec: text is not valid UTF-8");
    // Reader::varint returns 32 bits and refuses more, so a longer text could not be read back.
    if (s.size() > 0xFFFFFFFFu) throw FormatFailure("codec: text too long");
    varint(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }

  void count(std::size_t n) {
    if (n > 0xFFFFFFFFu) throw FormatFailure("codec: collection too large");
    varint(n);
  }

  // One copy, not one per constant the compiler could fold in: the codec is
  // linked into every image, and each copy of this switch costs kilobytes.
  [[gnu::noclone]] void value(const CodecValue& v, int depth) {
    // The outermost value has depth 0 and each list or map adds one, scalars inside included.
    // Reader applies the same limit, so what is written here is not too deep to read.
    if (depth > StandardMethodCodec::kMaxDepth) throw FormatFailure("codec: nesting too deep");
    switch (v.type()) {
      case CodecValue::Type::Null: byte(kNull); break;
      case CodecValue::Type::Bool: byte(*v.getIf<bool>() ? kTrue : kFalse); break;
      case CodecValue::Type::Int32:
        byte(kInt32);
        fixed(static_cast<std::uint32_t>(*v.getIf<std::int32_t>()), 4);
        break;
      case CodecValue::Type::Int64:
        byte(kInt64);
        fixed(static_cast<std::uint64_t>(*v.getIf<std::int64_t>()), 8);
        break;
      case CodecValue::Type::Double:
        byte(kDouble);
        fixed(std::bit_cast<std::uint64_t>(*v.getIf<double>()), 8);
        break;
      case CodecValue::Type::String:
        byte(kText);
        text(*v.getIf<std::string>());
        break;
      case CodecValue::Type::List: {
        const CodecList& list = *v.getIf<CodecList>();
        byte(kList);
        count(list.size());
        for (const CodecValue& item : list) value(item, depth + 1);
        break;
      }
      case CodecValue::Type::Map: {
        const CodecMap& map = *v.getIf<CodecMap>();
        byte(kMap);
        count(map.size());
        for (const auto& [key, item] : map) {
          // Keys are always text, so they carry no tag.
          text(key);
          value(item, depth + 1);
        }
        break;
      }
    }
  }

 private:
  Bytes& out_;
};

// Keeps pos_ at or below the input size: reads check need first, so the subtraction in remaining
// cannot wrap.
class Reader {
 public:
  explicit Reader(ByteView in) : in_(in) {}

  bool atEnd() const { return pos_ == in_.size(); }
  std::size_t remaining() const { return in_.size() - pos_; }

  void expectEnd() const {
    if (!atEnd()) fail("bytes after the end");
  }

  std::uint8_t byte() {
    need(1);
    return in_[pos_++];
  }

  std::uint64_t fixed(int width) {
    need(static_cast<std::size_t>(width));
    std::uint64_t bits = 0;
    for (int i = 0; i < width; ++i) bits |= static_cast<std::uint64_t>(in_[pos_ + i]) << (8 * i);
    pos_ += static_cast<std::size_t>(width);
    return bits;
  }

  // Accepts only what Writer::varint can produce for a 32-bit size, so each size has a single
  // encoding.
  std::uint32_t varint() {
    std::uint64_t n = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      const std::uint8_t b = byte();
      // The tenth byte starts at bit 63, where only its lowest bit still fits into 64.
      if (shift == 63 && (b & 0x7E) != 0) fail("varint overflow");
      n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) {
        // A final zero byte adds nothing: 85 00 would mean 5, just as 05 does.
        if (b == 0 && shift > 0) fail("varint not in its shortest form");
        if (n > 0xFFFFFFFFu) fail("size out of range");
        return static_cast<std::uint32_t>(n);
      }
    }
    fail("varint too long");
  }

  std::string text() {
    const std::uint32_t size = varint();
    // Checked before the string is built, so a false length cannot cause a large allocation or a
    // read past the end.
    need(size);
    std::string s(reinterpret_cast<const char*>(in_.data() + pos_), size);
    pos_ += size;
    if (!isValidUtf8(s)) fail("text is not valid UTF-8");
    return s;
  }

  // Every element takes at least one byte, so a count beyond the remaining
  // bytes is a lie; checking it first keeps allocations bounded by the input.
  std::uint32_t count(std::size_t minBytesEach) {
    const std::uint32_t n = varint();
    // The product is taken in 64 bits and cannot wrap. With 8 bytes left, a map claiming 5 entries
    // needs at least 10 and is refused.
    if (static_cast<std::uint64_t>(n) * minBytesEach > remaining()) fail("count beyond the input");
    return n;
  }

  // One copy, as the writer's.
  [[gnu::noclone]] CodecValue value(int depth) {
    if (depth > StandardMethodCodec::kMaxDepth) fail("nesting too deep");
    switch (byte()) {
      case kNull: return CodecValue();
      case kFalse: return CodecValue(false);
      case kTrue: return CodecValue(true);
      case kInt32: return CodecValue::int32(static_cast<std::int32_t>(fixed(4)));
      case kInt64: return CodecValue::int64(static_cast<std::int64_t>(fixed(8)));
      case kDouble: return CodecValue(std::bit_cast<double>(fixed(8)));
      case kText: return CodecValue(text());
      case kList: {
        const std::uint32_t n = count(1);
        CodecList list;
        list.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) list.push_back(value(depth + 1));
        return CodecValue(std::move(list));
      }
      case kMap: {
        // The smallest entry is two bytes: a zero length for an empty key and the tag of a null
        // value.
        const std::uint32_t n = count(2);
        CodecMap map;
        map.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
          std::string key = text();
          // Repeated keys are refused rather than letting one entry silently win.
          if (!map.insert(std::move(key), value(depth + 1))) fail("duplicate map key");
        }
        return CodecValue(std::move(map));
      }
      default: fail("unknown type tag");
    }
  }

 private:
  void need(std::size_t n) const {
    if (n > remaining()) fail("truncated");
  }
  [[noreturn]] static void fail(const char* what) {
    throw FormatFailure(std::string("codec: ") + what);
  }

  ByteView in_;
  std::size_t pos_ = 0;
};

}  // namespace

const StandardMethodCodec& StandardMethodCodec::instance() {
  static const StandardMethodCodec codec;
  return codec;
}

Bytes StandardMethodCodec::encodeValue(const CodecValue& value) const {
  Bytes out;
  Writer(out).value(value, 0);
  return out;
}

CodecValue StandardMethodCodec::decodeValue(ByteView bytes) const {
  Reader r(bytes);
  CodecValue v = r.value(0);
  // Leftover bytes make the whole input invalid, even though a complete value was read.
  r.expectEnd();
  return v;
}

Bytes StandardMethodCodec::encodeMethodCall(const MethodCall& call) const {
  Bytes out;
  Writer w(out);
  // The method name has no tag in front: "m" with null arguments is 01 6D 00.
  w.text(call.method);
  w.value(call.arguments, 0);
  return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(ByteView bytes) const {
  Reader r(bytes);
  MethodCall call;
  call.method = r.text();
  call.arguments = r.value(0);
  r.expectEnd();
  return call;
}

Bytes StandardMethodCodec::encodeSuccess(const CodecValue& value) const {
  Bytes out;
  Writer w(out);
  w.byte(kReplySuccess);
  w.value(value, 0);
  return out;
}

Bytes StandardMethodCodec::encodeError(const std::string& code, const std::string& message,
                                       const CodecValue& details) const {
  Bytes out;
  Writer w(out);
  w.byte(kReplyError);
  w.text(code);
  w.text(message);
  w.value(details, 0);
  return out;
}

Bytes StandardMethodCodec::encodeReply(const MethodReply& reply) const {
  switch (reply.kind) {
    case MethodReply::Kind::Success: return encodeSuccess(reply.value);
    case MethodReply::Kind::Error:
      return encodeError(reply.errorCode, reply.errorMessage, reply.errorDetails);
    case MethodReply::Kind::NotImplemented: break;
  }
  return encodeNotImplemented();
}

MethodReply StandardMethodCodec::decodeReply(ByteView bytes) const {
  // No bytes at all is how a dropped response arrives. Success and error replies start with a kind
  // byte, so they cannot be mistaken for it.
  if (bytes.empty()) return MethodReply::notImplemented();
  Reader r(bytes);
  MethodReply reply;
  switch (r.byte()) {
    case kReplySuccess:
      reply.kind = MethodReply::Kind::Success;
      reply.value = r.value(0);
      break;
    case kReplyError:
      reply.kind = MethodReply::Kind::Error;
      // Code, message and details must be read in the order encodeError writes them, since nothing
      // in the bytes labels them.
      reply.errorCode = r.text();
      reply.errorMessage = r.text();
      reply.errorDetails = r.value(0);
      break;
    default: throw FormatFailure("codec: unknown reply kind");
  }
  r.expectEnd();
  return reply;
}

}  // namespace quorvel::engine
