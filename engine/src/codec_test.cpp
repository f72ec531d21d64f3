/*
 * Tests the value type and the standard method codec through round trips, exact bytes, truncated
 * messages and malformed input. The exact bytes matter beside the round trips, which would still
 * pass if encoder and decoder changed in the same way. One nested sample feeds both the round
 * trips and the truncation tests, so its contents decide which decoding paths get cut short.
 */
#include "quorvel/engine/standard_method_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/errors.h"

namespace quorvel::engine {
namespace {

const StandardMethodCodec& codec() { return StandardMethodCodec::instance(); }

CodecValue roundTrip(const CodecValue& value) { return codec().decodeValue(codec().encodeValue(value)); }

// Mixes both integer widths, a double, a bool, null, text, and empty and nested containers, so
// that prefixes of its encoding end inside many kinds of payload. Plain literals such as 57 become
// Int32, while the byte sizes are explicitly Int64.
CodecValue nested() {
  CodecMap inner{{"name", "C:\\"}, {"totalBytes", CodecValue::int64(512ll << 30)},
                 {"freeBytes", CodecValue::int64(1)}};
  return CodecMap{{"power", CodecMap{{"batteryPercent", 57}, {"charging", true}}},
                  {"disks", CodecList{inner, CodecList{}, CodecMap{}}},
                  {"nothing", nullptr},
                  {"ratio", 0.25},
                  {"deep", CodecList{CodecList{CodecList{CodecMap{{"x", CodecList{1, 2}}}}}}}};
}

TEST(CodecValueTest, IntegerWidthsFollowTheSourceType) {
  EXPECT_TRUE(CodecValue(7).isInt32());
  EXPECT_TRUE(CodecValue(std::int16_t{-3}).isInt32());
  EXPECT_TRUE(CodecValue(std::int64_t{7}).isInt64());
  EXPECT_TRUE(CodecValue(7ll).isInt64());
  // An unsigned 32-bit process id does not fit Int32: it travels as Int64.
  EXPECT_EQ(CodecValue(std::uint32_t{4000000000u}), CodecValue::int64(4000000000ll));
  // Unsigned 64-bit keeps its bits.
  EXPECT_EQ(CodecValue(std::numeric_limits<std::uint64_t>::max()), CodecValue::int64(-1));
  // Width is part of equality, so the same number in two widths differs. asInteger accepts both
  // widths, whereas asInt64 refuses an Int32, and neither text nor a double is converted.
  EXPECT_NE(CodecValue::int32(1), CodecValue::int64(1));
  EXPECT_EQ(CodecValue::int32(1).asInteger(), CodecValue::int64(1).asInteger());
  EXPECT_THROW(CodecValue::int32(1).asInt64(), TypeFailure);
  EXPECT_THROW(CodecValue("1").asInteger(), TypeFailure);
  EXPECT_THROW(CodecValue(1.0).asInteger(), TypeFailure);
}

TEST(CodecValueTest, MapKeepsInsertionOrderAndReplacesInPlace) {
  CodecMap map{{"z", 1}, {"a", 2}, {"m", 3}};
  // Setting an existing key keeps its position, so "a" stays second with its new value; the
  // unknown key on the next line is appended at the end.
  map.set("a", "two");
  map["new"] = true;
  std::vector<std::string> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "new"}));
  EXPECT_EQ(*map.find("a"), CodecValue("two"));
  EXPECT_TRUE(map.erase("z"));
  EXPECT_FALSE(map.erase("z"));
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.find("missing"), nullptr);
}

TEST(StandardMethodCodecTest, RoundTripsEveryTypeAndBoundary) {
  const CodecValue cases[] = {
      nullptr,
      true,
      false,
      CodecValue::int32(0),
      CodecValue::int32(-1),
      CodecValue::int32(std::numeric_limits<std::int32_t>::max()),  // 2^31-1
      CodecValue::int32(std::numeric_limits<std::int32_t>::min()),  // -2^31
      CodecValue::int64(2147483648ll),                              // 2^31 as 64-bit
      CodecValue::int64(std::numeric_limits<std::int64_t>::min()),  // -2^63
      CodecValue::int64(std::numeric_limits<std::int64_t>::max()),  // 2^63-1
      CodecValue::int64(0),
      0.5,
      -0.0,
      std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::denorm_min(),
      "",
      "ascii",
      "Zażółć gęślą jaźń — ↑",
      "\xF0\x9F\x98\x80 four-byte",
      std::string("nul\0inside", 10),
      std::string(300, 'x'),  // a size needing two varint bytes
      CodecList{},
      CodecMap{},
      CodecMap{{"ł", "ó"}, {"", 0}},
      nested(),
  };
  for (const CodecValue& value : cases) {
    const CodecValue back = roundTrip(value);
    EXPECT_EQ(back, value);
    // Zero is in the table in both widths, and each must come back in the width it was sent with.
    EXPECT_EQ(back.type(), value.type());
  }
  // NaN is unequal to itself and -0.0 equals 0.0 in double comparison, so equality cannot verify
  // either one. They are checked through isnan and the sign bit instead.
  const CodecValue nan = roundTrip(std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(nan.isDouble());
  EXPECT_TRUE(std::isnan(nan.asDouble()));
  EXPECT_TRUE(std::signbit(roundTrip(-0.0).asDouble()));
}

TEST(StandardMethodCodecTest, WireFormatIsTheDocumentedOne) {
  // As 32-bit two's complement, -2 is 0xFFFFFFFE, and the low byte goes first.
  EXPECT_EQ(codec().encodeValue(CodecValue::int32(-2)), (Bytes{0x03, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(codec().encodeValue(CodecValue::int64(1)),
            (Bytes{0x04, 0x01, 0, 0, 0, 0, 0, 0, 0}));
  // The bits of 1.0 are 0x3FF0000000000000, so the only non-zero bytes come last.
  EXPECT_EQ(codec().encodeValue(CodecValue(1.0)),
            (Bytes{0x05, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  // A size of 200 exceeds the 127 that one varint byte can hold and is written as C8 01, hence
  // tag, two size bytes and text.
  EXPECT_EQ(codec().encodeValue(CodecValue(std::string(200, 'a'))).size(), 1u + 2u + 200u);
  EXPECT_EQ(codec().encodeValue(CodecMap{{"b", nullptr}, {"a", true}}),
            (Bytes{0x08, 0x02, 0x01, 'b', 0x00, 0x01, 'a', 0x02}));
  // The method name has no tag of its own: its size and bytes come first, and tags begin with the
  // argument value.
  EXPECT_EQ(codec().encodeMethodCall({"hi", CodecList{false}}),
            (Bytes{0x02, 'h', 'i', 0x07, 0x01, 0x01}));
  EXPECT_EQ(codec().encodeNotImplemented(), Bytes{});
  // The first zero marks success, the second is the tag of the null value.
  EXPECT_EQ(codec().encodeSuccess(nullptr), (Bytes{0x00, 0x00}));
}

TEST(StandardMethodCodecTest, MethodCallsAndRepliesRoundTrip) {
  const MethodCall call{"readCapacity", CodecMap{{"includeStorage", true}}};
  const MethodCall back = codec().decodeMethodCall(codec().encodeMethodCall(call));
  EXPECT_EQ(back.method, call.method);
  EXPECT_EQ(back.arguments, call.arguments);

  const MethodReply replies[] = {
      MethodReply::success(),
      MethodReply::success(nested()),
      MethodReply::error("denied", "Odmowa — brak uprawnień", CodecMap{{"code", 5}}),
      MethodReply::error("", ""),
      MethodReply::notImplemented(),
  };
  for (const MethodReply& reply : replies) {
    EXPECT_EQ(codec().decodeReply(codec().encodeReply(reply)), reply);
  }
}

// Every proper prefix of a valid message is incomplete and must fail cleanly
// (ASan catches any read past the end).
TEST(StandardMethodCodecTest, EveryTruncationIsRejected) {
  const Bytes value = codec().encodeValue(nested());
  // Stops one byte short of the full size, since the complete message is valid. The streamed n
  // shows which prefix length failed.
  for (std::size_t n = 0; n < value.size(); ++n) {
    EXPECT_THROW(codec().decodeValue(ByteView(value.data(), n)), FormatFailure) << n;
  }
  const Bytes call = codec().encodeMethodCall({"ackElevatedProcesses", nested()});
  for (std::size_t n = 0; n < call.size(); ++n) {
    EXPECT_THROW(codec().decodeMethodCall(ByteView(call.data(), n)), FormatFailure) << n;
  }
  const Bytes error = codec().encodeError("code", "message", nested());
  const Bytes success = codec().encodeSuccess(nested());
  for (const Bytes* reply : {&error, &success}) {
    // The empty prefix is the valid "not implemented" reply.
    EXPECT_TRUE(codec().decodeReply(ByteView(reply->data(), 0)).isNotImplemented());
    for (std::size_t n = 1; n < reply->size(); ++n) {
      EXPECT_THROW(codec().decodeReply(ByteView(reply->data(), n)), FormatFailure) << n;
    }
  }
}

TEST(StandardMethodCodecTest, MalformedInputIsRejected) {
  // Each entry should break one rule. The count FF FF FF FF 0F is 2^32-1, a valid varint, so it
  // has to fail against the input's length; FF FF FF FF 7F is 2^35-1 and already out of range as a
  // number. 81 00 spells 1 in two bytes where one is enough.
  const Bytes cases[] = {
      {0x09},                                // unknown tag
      {0x00, 0x00},                          // bytes after the end
      {0x06, 0x02, 0xC3, 0x28},              // invalid UTF-8 text
      {0x06, 0x02, 0xC0, 0x80},              // overlong form
      {0x06, 0x03, 0xED, 0xA0, 0x80},        // encoded surrogate
      {0x08, 0x01, 0x01, 0xFF, 0x00},        // invalid UTF-8 key
      {0x08, 0x02, 0x01, 'a', 0x00, 0x01, 'a', 0x00},  // duplicate key
      {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},  // count far beyond the input
      {0x06, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},  // endless varint
      {0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},  // size above 2^32
      {0x06, 0x81, 0x00, 'a'},               // varint longer than needed
  };
  for (const Bytes& bytes : cases) {
    EXPECT_THROW(codec().decodeValue(bytes), FormatFailure);
  }
  EXPECT_THROW(codec().decodeReply(Bytes{0x02, 0x00}), FormatFailure);  // unknown reply kind
  // A complete success reply holding null, followed by one stray byte.
  EXPECT_THROW(codec().decodeReply(Bytes{0x00, 0x00, 0x00}), FormatFailure);

  Bytes deep;
  // Each turn adds a list with one element, and the null after the loop closes the innermost. With
  // a limit of 64 this makes 66 nested lists, otherwise well formed, so depth is the only reason
  // to fail.
  for (int i = 0; i <= StandardMethodCodec::kMaxDepth + 1; ++i) {
    deep.push_back(0x07);
    deep.push_back(0x01);
  }
  deep.push_back(0x00);
  EXPECT_THROW(codec().decodeValue(deep), FormatFailure);
}

TEST(StandardMethodCodecTest, EncodingRefusesWhatCannotDecode) {
  // The byte FF never occurs in UTF-8, and C3 starts a two-byte sequence that is missing its
  // second byte. Text values and map keys are both checked.
  EXPECT_THROW(codec().encodeValue(CodecValue(std::string("\xFF"))), FormatFailure);
  EXPECT_THROW(codec().encodeValue(CodecMap{{std::string("\xC3"), 1}}), FormatFailure);
  CodecValue deep;
  // Wraps the value 66 times, as in the decoding test, because the encoder must enforce the depth
  // limit too; otherwise it could produce messages that its own decoder refuses.
  for (int i = 0; i <= StandardMethodCodec::kMaxDepth + 1; ++i) deep = CodecList{deep};
  EXPECT_THROW(codec().encodeValue(deep), FormatFailure);
}

}  // namespace
}  // namespace quorvel::engine
