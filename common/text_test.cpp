/*
 * Checks the text helpers on Polish letters, an emoji outside the 16-bit range and ill-formed
 * bytes. The cutting and trimming tests run tables of cases, and the cutting test uses utf16Length
 * and isValidUtf8 to judge what cutUtf16 returns.
 */
#include "common/text.h"

#include <string>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(Utf16, ConvertsBothWaysStrictly) {
  const std::string text = "Zażółć gęślą jaźń \xF0\x9F\x98\x80";  // ends with U+1F600
  auto u16 = utf8ToUtf16(text);
  ASSERT_TRUE(u16);
  // Eighteen letters and spaces take one unit each and the emoji takes two.
  EXPECT_EQ(u16->size(), 20u);
  EXPECT_EQ(utf16ToUtf8(*u16), text);
  EXPECT_EQ(utf16Length(text), 20u);

  // In order: a cut sequence, an overlong form, an encoded surrogate, a code point above U+10FFFF
  // and a stray byte between letters.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFFz"}) {
    EXPECT_FALSE(utf8ToUtf16(bad)) << bad;
    EXPECT_FALSE(isValidUtf8(bad));
  }
  EXPECT_FALSE(utf16ToUtf8(std::u16string(1, char16_t(0xD800))));
  // A low surrogate without its partner becomes U+FFFD, whose UTF-8 form is these three bytes.
  EXPECT_EQ(toUtf8Lossy(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(Utf16, CutsWithoutSplittingSurrogatePairs) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  // expectUnits is below max when the text is short or a pair would not fit. "ł" has two bytes but
  // one unit, so 299 letters and "ł" fill 300 exactly; a cut that counted bytes would fail there.
  struct Case { std::string text; std::size_t max; std::size_t expectUnits; } cases[] = {
      {std::string(300, 'a'), 300, 300},
      {std::string(301, 'a'), 300, 300},
      {std::string(299, 'a') + emoji, 300, 299},   // the pair would straddle the limit
      {std::string(298, 'a') + emoji, 300, 300},
      {std::string(299, 'a') + "ł", 300, 300},
      {"", 300, 0},
  };
  for (const auto& c : cases) {
    const std::string cut = cutUtf16(c.text, c.max);
    EXPECT_EQ(utf16Length(cut), c.expectUnits);
    EXPECT_TRUE(isValidUtf8(cut));
    // The result must be an unchanged prefix of the input.
    EXPECT_EQ(c.text.compare(0, cut.size(), cut), 0);
  }
}

TEST(LowerCase, MapsPolishLettersLanguageIndependently) {
  EXPECT_EQ(toLowerInvariant("Ł"), "ł");
  EXPECT_EQ(toLowerInvariant("ZAŻÓŁĆ Gęślą"), "zażółć gęślą");
  EXPECT_EQ(toLowerInvariant("I"), "i");  // no Turkish dotless i
  EXPECT_EQ(asciiLower("HTTPS://Ab"), "https://ab");
  EXPECT_EQ(trimWhitespace(" \t a b \n"), "a b");
}

TEST(TrimUnicodeWhitespace, RemovesEveryKindOfSpaceAtBothEndsOnly) {
  // The last row holds E2 80, the first two bytes of several Unicode spaces such as U+2028.
  // Incomplete, they are no space and must stay.
  const struct {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {" \t a b \n", "a b"},
      {"\u00A0https://a.example", "https://a.example"},
      {"\u3000QV-ABCD\u3000", "QV-ABCD"},
      {"\u2003\u2028\u205F\uFEFF\u0085\u1680x\u202F\u2029\u200A", "x"},
      {"a\u00A0\u3000b", "a\u00A0\u3000b"},  // inside: kept
      {"\u200Bx\u200B", "\u200Bx\u200B"},    // a zero-width space is no white space
      {"\u00A0\u3000 ", ""},
      {"", ""},
      {"\xFF a \xC2", "\xFF a \xC2"},  // ill-formed bytes stay
      {" \xE2\x80 ", "\xE2\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimUnicodeWhitespace(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace quorvel
