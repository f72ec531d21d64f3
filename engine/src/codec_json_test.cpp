/*
 * Checks the JSON conversion in both directions and how replies turn into exceptions. The values
 * and replies are built directly, so no engine, messenger or channel has to run.
 */
#include "quorvel/engine/codec_json.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/errors.h"

namespace quorvel::engine {
namespace {

TEST(CodecJsonTest, BothIntegerWidthsReadAsOneInteger) {
  EXPECT_EQ(toJson(CodecValue::int32(-5)), Json(-5));
  EXPECT_EQ(toJson(CodecValue::int64(-5)), Json(-5));
  EXPECT_TRUE(toJson(CodecValue::int32(5)).is_number_integer());
  EXPECT_TRUE(toJson(CodecValue::int64(std::numeric_limits<std::int64_t>::min())).is_number_integer());
  EXPECT_EQ(toJson(CodecValue::int64(std::numeric_limits<std::int64_t>::max())).get<std::int64_t>(),
            std::numeric_limits<std::int64_t>::max());
  // A float is not an integer on the application side either.
  EXPECT_TRUE(toJson(CodecValue(2.0)).is_number_float());
}

TEST(CodecJsonTest, ValuesKeepShapeAndOrder) {
  const CodecValue value = CodecMap{
      {"zeta", CodecList{nullptr, true, "żółw", 1.5}},
      {"alpha", CodecMap{{"b", 1}, {"a", CodecValue::int64(1ll << 40)}}},
  };
  const Json json = toJson(value);
  // Compared as text so that key order counts: zeta stays before alpha, and b before a.
  EXPECT_EQ(encodeJson(json), R"({"zeta":[null,true,"żółw",1.5],"alpha":{"b":1,"a":1099511627776}})");
  // Equality holds because 2^40 is too large for Int32 and is read back as Int64. A small Int64 in
  // the sample would return as Int32 and compare unequal.
  EXPECT_EQ(fromJson(json), value);
}

TEST(CodecJsonTest, FromJsonPicksTheNarrowestWidth) {
  EXPECT_TRUE(fromJson(Json(2147483647)).isInt32());
  EXPECT_TRUE(fromJson(Json(-2147483648ll)).isInt32());
  EXPECT_TRUE(fromJson(Json(2147483648ll)).isInt64());
  EXPECT_TRUE(fromJson(Json(std::uint64_t{7})).isInt32());
  // 2^62 is held unsigned but still fits a signed 64-bit integer; the maximum below does not and
  // throws.
  EXPECT_EQ(fromJson(Json(std::uint64_t{1} << 62)).type(), CodecValue::Type::Int64);
  EXPECT_THROW(fromJson(Json(std::numeric_limits<std::uint64_t>::max())), TypeFailure);
  EXPECT_THROW(fromJson(Json::binary({1, 2})), TypeFailure);
}

TEST(CodecJsonTest, NonFiniteDoublesBecomeNull) {
  EXPECT_TRUE(toJson(CodecValue(std::numeric_limits<double>::infinity())).is_null());
  EXPECT_TRUE(toJson(CodecValue(std::numeric_limits<double>::quiet_NaN())).is_null());
}

TEST(CodecJsonTest, RepliesBecomeTheSystemsFailures) {
  EXPECT_EQ(MethodReply::success(7).valueOrThrow("c"), CodecValue(7));
  try {
    MethodReply::error("E1", "bad", CodecMap{{"n", 1}}).valueOrThrow("c");
    // Reached only when nothing was thrown; without it, a missing exception would go unnoticed.
    FAIL();
  } catch (const ChannelError& e) {
    EXPECT_EQ(e.code, "E1");
    EXPECT_EQ(e.message, "bad");
    EXPECT_EQ(e.details, Json({{"n", 1}}));
  }
  try {
    MethodReply::notImplemented().valueOrThrow("quorvel_capacity");
    FAIL();
  } catch (const MissingPlugin& e) {
    EXPECT_EQ(e.channel, "quorvel_capacity");
  }
}

}  // namespace
}  // namespace quorvel::engine
