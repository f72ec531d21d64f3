/*
 * Checks the JSON helpers in two ways: against fixed expectations, and against the JSON library's
 * own parser and writer, which serve as the reference. libraryParse and libraryDump wrap that
 * reference, and expectSameTree compares two decoded values node by node. Texts that must fail are
 * checked by exception kind: FormatFailure for text that cannot be decoded, TypeFailure for a
 * well-formed value of another type than the one asked for. The nesting tests build their input
 * from kMaxJsonDepth and kStoredJsonDepth, so they follow the bounds when these change.
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/testing/hostile_json.h"

namespace quorvel {
namespace {

// Encoding is compared as exact text, so a changed key order, an added space or an escaped "ł"
// would fail. "3" and "3.0" must decode to different number kinds, since expectSameTree and the
// encoded form tell them apart.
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
  // The failures cover empty input, a cut object, a missing value, a trailing comma, a byte that
  // is not UTF-8 inside a string, and text after a complete value.
  for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "\"\xff\"", "{} x"}) {
    EXPECT_THROW(decodeJson(bad), FormatFailure) << bad;
  }
  // "[1]" is well-formed but no object, so the type check refuses it; "nope" fails earlier, in
  // decoding.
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
  // Depth 2 gives {"a":{"a":0}}: the innermost value is a number, so the nesting equals the depth
  // asked for.
  const auto nestedObjects = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "0" + std::string(depth, '}');
  };
  // A JSON string that holds an escaped quote and then one bracket more than the bound. A depth
  // count that took the escaped quote for the end of the string would see those brackets as
  // nesting and refuse the text.
  const std::string quotedBrackets = "\"\\\"" + std::string(kMaxJsonDepth + 1, '[') + "\"";
  // The object around two arrays of kMaxJsonDepth - 1 reaches the bound exactly in each branch. It
  // must decode, which shows that depth falls again when a branch closes and that siblings do not
  // add up.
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
    // The hostile texts run to hundreds of thousands of characters, so the trace shows just the
    // start.
    SCOPED_TRACE(c.text.substr(0, 40));
    if (c.decodes) {
      const Json value = decodeJson(c.text);
      // What decodes at the bound must also survive encoding and a second decoding under the same
      // bound.
      EXPECT_EQ(decodeJson(encodeJson(value)), value);
    } else {
      EXPECT_THROW(decodeJson(c.text), FormatFailure);
      EXPECT_THROW(decodeObject(c.text), FormatFailure);
    }
  }
  // The program's own documents are read back with some room above the bound.
  EXPECT_NO_THROW(decodeJson(nestedArrays(kStoredJsonDepth), kStoredJsonDepth));
  // The second argument replaces the default bound, and it too is exact: one level more is
  // refused.
  EXPECT_THROW(decodeJson(nestedArrays(kStoredJsonDepth + 1), kStoredJsonDepth), FormatFailure);
}

// The library's own parse and dump are the reference for the codec.
Json libraryParse(std::string_view text) { return Json::parse(text.begin(), text.end()); }
// Compact output with non-ASCII text left as it is. The replace handler writes U+FFFD for
// ill-formed UTF-8, where the library's default would throw, so the bad strings among the test
// values have a reference too.
std::string libraryDump(const Json& v) {
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Same value, and the same kind of number at every place.
void expectSameTree(const Json& a, const Json& b, const std::string& where) {
  // The library's == takes 1 and 1.0 as equal, so the types are compared first. A failed ASSERT
  // leaves just this call; callers further up go on with their remaining children.
  ASSERT_EQ(a.type(), b.type()) << where;
  if (a.is_object()) {
    ASSERT_EQ(a.size(), b.size()) << where;
    // Both objects are walked in step, which needs the equal sizes checked above and makes a
    // different key order a failure.
    auto ib = b.begin();
    for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib) {
      ASSERT_EQ(ia.key(), ib.key()) << where;
      expectSameTree(*ia, *ib, where + "." + ia.key());
    }
  } else if (a.is_array()) {
    ASSERT_EQ(a.size(), b.size()) << where;
    for (std::size_t i = 0; i < a.size(); ++i) expectSameTree(a[i], b[i], where + "[]");
  } else {
    // Comparing the written form also separates -0.0 from 0.0, which == does not.
    EXPECT_EQ(libraryDump(a), libraryDump(b)) << where;
  }
}

TEST(JsonCodec, EncodesByteForByteAsTheLibrary) {
  Json nested = Json::object();
  // The 5000-character string makes the encoded text longer than the largest piece size tried
  // below, so even that size needs more than one piece.
  nested["queue"] = Json::array({Json{{"encrypted", Json{{"ciphertext", std::string(5000, 'A')}}}}});
  nested["empty"] = Json::object();
  nested["none"] = Json::array();
  // The values sit at the edges of the writer: both ends of the 64-bit integers, negative zero,
  // NaN (which the library writes as null), control characters, ill-formed UTF-8 and keys that
  // need escaping. The smallest integer is written as a subtraction because its digits alone do
  // not fit a long long.
  const Json values[] = {
      Json(),
      Json(true),
      Json(false),
      Json(0),
      Json(-0.0),
      Json(std::int64_t{-9223372036854775807LL - 1}),
      Json(std::uint64_t{18446744073709551615ull}),
      Json(1.5),
      Json(0.1),
      Json(1e300),
      Json(100000.0),
      Json(std::numeric_limits<double>::quiet_NaN()),
      Json(""),
      Json("plain ASCII text of some length, more than eight bytes"),
      Json("Wolne miejsce na C:\\ — powrót do normy"),
      Json("quote \" slash / tab \t newline \n nul " + std::string(1, '\0') + " bell \x07 del \x7f"),
      Json("bad \xff byte and cut \xc5"),
      Json("overlong \xc0\xaf and surrogate \xed\xa0\x80"),
      Json("emoji \xf0\x9f\x98\x80"),
      Json::array({1, "a", nullptr, Json::array(), Json::object()}),
      nested,
      Json{{"k\"ey", 1}, {"ł", 2}, {"\x01", 3}},
  };
  for (const Json& v : values) {
    EXPECT_EQ(encodeJson(v), libraryDump(v)) << libraryDump(v);
    // Piece size 1 puts a boundary at every place one can fall, 7 puts boundaries at odd places,
    // and 4096 leaves most values whole. The joined text must be the same each time.
    for (std::size_t piece : {1, 7, 4096}) {
      std::string joined;
      encodeJsonPieces(v, [&](std::string_view part) { joined += part; }, piece);
      EXPECT_EQ(joined, libraryDump(v)) << "in pieces of " << piece;
    }
  }
}

TEST(JsonCodec, DecodesWhatTheLibraryDecodesIntoTheSameValues) {
  // Integers just inside and just outside the 64-bit ranges are paired, because past the limit the
  // library turns to a double and the number kind changes. The repeated key "a" and the leading
  // byte order mark must be treated as the library treats them.
  const char* texts[] = {
      "0", "-0", "12", "-12", "18446744073709551615", "18446744073709551616",
      "-9223372036854775808", "-9223372036854775809", "1.5", "-0.0", "1e5", "1E-5", "2.5e+3",
      "123456789012345678901234567890", "true", "false", "null", "\"\"",
      "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", "\"\\u0000\\u00e9\\u20AC\"", "\"\\ud83d\\ude00\"",
      "\"ł€😀\"", " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : { } } \n", "[]", "{}", "[[[]]]",
      "{\"a\":1,\"b\":2,\"a\":3}", "\xEF\xBB\xBF{\"bom\":true}",
      "{\"queue\":[{\"encrypted\":{\"iv\":\"abc\",\"tag\":\"def\"}},{\"eventId\":\"app-1-2\"}]}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    expectSameTree(decodeJson(text), libraryParse(text), "$");
  }
}

TEST(JsonCodec, RefusesWhatTheLibraryRefusesAndMore) {
  // Held as std::string, not const char*, because one text contains a NUL byte that would end a C
  // string early.
  const std::string refused[] = {
      "", " ", "{", "}", "[1,]", "[,1]", "{\"a\":}", "{\"a\" 1}", "{a:1}", "{\"a\":1,}", "01",
      "-", "1.", ".5", "1e", "1e+", "+1", "0x10", "tru", "nul", "True", "\"abc", "\"a\\x\"",
      "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"tab\there\"",
      std::string("\"nul") + '\0' + "\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"", "\"\xc5\"", "{} x", "[1] [2]", "\xEF\xBB{}", "1e400", "-1e400",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeJson(text), FormatFailure);
  }
}

TEST(JsonCodec, NestingIsBounded) {
  const auto nested = [](int depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  EXPECT_NO_THROW(decodeJson(nested(kMaxJsonDepth, '[', ']')));
  EXPECT_THROW(decodeJson(nested(kMaxJsonDepth + 1, '[', ']')), FormatFailure);
  std::string objects;
  // Runs from 0 through kMaxJsonDepth, one level over the bound, and the same number of braces
  // closes it, so depth is the sole reason to refuse.
  for (int i = 0; i <= kMaxJsonDepth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kMaxJsonDepth + 1, '}');
  EXPECT_THROW(decodeJson(objects), FormatFailure);
  // Far deeper than the stack would take.
  EXPECT_THROW(decodeJson(nested(1000000, '[', ']')), FormatFailure);
}

TEST(JsonCodec, AgreesWithTheLibraryOnDamagedDocuments) {
  // Every one-byte change and cut of a typical document: either both accept
  // it with the same value, or both refuse it.
  const std::string base =
      R"({"a":[1,-2,3.5,true,null,"x\"y"],"ł":{"k":"\u00e9"},"n":-0.25e2,"e":{}})";
  std::vector<std::string> variants;
  // The cuts include the empty text and, at i == base.size(), the undamaged document.
  for (std::size_t i = 0; i <= base.size(); ++i) variants.push_back(base.substr(0, i));
  for (std::size_t i = 0; i < base.size(); ++i) {
    // The replacements are bytes with a meaning in JSON, and 0x80, a UTF-8 continuation byte. That
    // one is not always damage: as the second byte of "ł" (C5 82) it gives C5 80, another valid
    // letter, so the library has to decide each case.
    for (char c : std::string("{}[]\",:0-.eE\\u \x80")) {
      std::string v = base;
      v[i] = c;
      variants.push_back(v);
    }
  }
  for (const std::string& text : variants) {
    SCOPED_TRACE(text);
    bool libraryAccepts = true;
    Json expected;
    try {
      // The try block holds just the library's call; an exception from decodeJson must fail the
      // test and not count as a refusal by the library.
      expected = libraryParse(text);
    } catch (const std::exception&) {
      libraryAccepts = false;
    }
    if (libraryAccepts) {
      expectSameTree(decodeJson(text), expected, "$");
    } else {
      EXPECT_THROW(decodeJson(text), FormatFailure);
    }
  }
}

TEST(JsonHelpers, TextFormOfValues) {
  // A string gives its bare content without quotes, while the other values give their JSON form.
  EXPECT_EQ(textForm(Json("a")), "a");
  EXPECT_EQ(textForm(Json()), "null");
  EXPECT_EQ(textForm(Json(12)), "12");
  EXPECT_EQ(textForm(Json(true)), "true");
}

}  // namespace
}  // namespace quorvel
