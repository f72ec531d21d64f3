#include "common/json.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/testing/hostile_json.h"

namespace quorvel {
namespace {

TEST(JsonHelpers, KeepsKeyOrderAndWritesCompactly) {
  Json j = Json::object();
  j["z"] = 1;
  j["a"] = "ł";
  j["m"] = Json::array({true, nullptr, 1.5});
  EXPECT_EQ(encodeJson(j), R"({"z":1,"a":"ł","m":[true,null,1.5]})");
  EXPECT_EQ(encodeJson(decodeJson(encodeJson(j))), encodeJson(j));
  EXPECT_TRUE(decodeJson("3").is_number_integer());
  EXPECT_TRUE(decodeJson("3.0").is_number_float());
}

TEST(JsonHelpers, FormatAndTypeFailuresAreDistinct) {
  for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "\"\xff\"", "{} x"}) {
    EXPECT_THROW(decodeJson(bad), FormatFailure) << bad;
  }
  EXPECT_THROW(decodeObject("[1]"), TypeFailure);
  EXPECT_THROW(decodeObject("nope"), FormatFailure);
  const Json j = decodeJson(R"({"s":"x","n":2,"b":false})");
  EXPECT_EQ(expectString(j["s"]), "x");
  EXPECT_EQ(expectInteger(j["n"]), 2);
  EXPECT_FALSE(expectBool(j["b"]));
  EXPECT_THROW(expectString(j["n"]), TypeFailure);
  EXPECT_THROW(expectInteger(j["s"]), TypeFailure);
  EXPECT_THROW(expectArray(j), TypeFailure);
}

TEST(JsonHelpers, NestingBeyondTheBoundAndHugeNumbersAreUndecodable) {
  using testing::nestedArrays;
  const auto nestedObjects = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "0" + std::string(depth, '}');
  };
  const std::string quotedBrackets = "\"\\\"" + std::string(kMaxJsonDepth + 1, '[') + "\"";
  const struct {
    std::string text;
    bool decodes;
  } cases[] = {
      {nestedArrays(kMaxJsonDepth), true},
      {nestedArrays(kMaxJsonDepth + 1), false},
      {nestedObjects(kMaxJsonDepth), true},
      {nestedObjects(kMaxJsonDepth + 1), false},
      {"{\"a\":" + nestedArrays(kMaxJsonDepth - 1) + ",\"b\":" + nestedArrays(kMaxJsonDepth - 1) + "}",
       true},
      {"{\"x\":" + nestedArrays(testing::kHostileDepth) + "}", false},
      {nestedObjects(testing::kHostileDepth), false},
      // Brackets inside a string (after an escaped quote) are text, not nesting.
      {"[" + quotedBrackets + "]", true},
      {"{\"ok\":1e400}", false},
      {"[-1e400]", false},
      {"1e400", false},
      {"1.7e308", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    if (c.decodes) {
      const Json value = decodeJson(c.text);
      EXPECT_EQ(decodeJson(encodeJson(value)), value);
    } else {
      EXPECT_THROW(decodeJson(c.text), FormatFailure);
      EXPECT_THROW(decodeObject(c.text), FormatFailure);
    }
  }
  // The program's own documents are read back with some room above the bound.
  EXPECT_NO_THROW(decodeJson(nestedArrays(kStoredJsonDepth), kStoredJsonDepth));
  EXPECT_THROW(decodeJson(nestedArrays(kStoredJsonDepth + 1), kStoredJsonDepth), FormatFailure);
}

TEST(JsonHelpers, TextFormOfValues) {
  EXPECT_EQ(textForm(Json("a")), "a");
  EXPECT_EQ(textForm(Json()), "null");
  EXPECT_EQ(textForm(Json(12)), "12");
  EXPECT_EQ(textForm(Json(true)), "true");
}

}  // namespace
}  // namespace quorvel
