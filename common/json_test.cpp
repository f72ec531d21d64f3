#include "common/json.h"

#include <gtest/gtest.h>

#include "common/errors.h"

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

TEST(JsonHelpers, TextFormOfValues) {
  EXPECT_EQ(textForm(Json("a")), "a");
  EXPECT_EQ(textForm(Json()), "null");
  EXPECT_EQ(textForm(Json(12)), "12");
  EXPECT_EQ(textForm(Json(true)), "true");
}

}  // namespace
}  // namespace quorvel
