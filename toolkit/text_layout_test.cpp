/*
 * Checks layoutText against the approximate measurer, whose fixed advance lets the expected breaks
 * be worked out by hand. The lines helper lays a string out at size 10 and returns just the texts.
 */
#include "toolkit/text_layout.h"

#include <gtest/gtest.h>

namespace quorvel::tk {
namespace {

std::vector<std::string> lines(std::string_view text, double width, int maxLines = 0) {
  ApproximateMeasurer m;
  ResolvedStyle st;
  st.size = 10;  // 5 px per character
  std::vector<std::string> out;
  for (auto& l : layoutText(m, text, st, width, maxLines).lines) out.push_back(l.text);
  return out;
}

TEST(TextLayout, BreaksAtSpacesLineFeedsAndInsideLongWords) {
  // A width equal to the limit fits: "aa bb" is five characters, 25 wide, and stays whole at 25.
  struct Case {
    std::string text;
    double width;
    std::vector<std::string> want;
  } cases[] = {
      {"Zajęte: 12.0 GB", 1000, {"Zajęte: 12.0 GB"}},
      {"aa bb cc", 25, {"aa bb", "cc"}},
      {"a\nb\n", 1000, {"a", "b", ""}},
      {"abcdefgh", 20, {"abcd", "efgh"}},
      {"", 100, {""}},
      {"\xC5\x81\xC5\x81\xC5\x81", 10, {"\xC5\x81\xC5\x81", "\xC5\x81"}},  // never splits a character
      // A character beyond the Basic Multilingual Plane is one character too.
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 10,
       {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}},
      {"a\xF0\x9F\x98\x80 b", 10, {"a\xF0\x9F\x98\x80", "b"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lines(c.text, c.width), c.want);
  }
}

TEST(TextLayout, LineHeightFromStyleOrFont) {
  ApproximateMeasurer m;
  ResolvedStyle st;
  st.size = 11;
  st.height = 1.35;
  auto l = layoutText(m, "a\nb\nc", st, 100);
  EXPECT_DOUBLE_EQ(l.lineHeight, 11 * 1.35);
  EXPECT_DOUBLE_EQ(l.height(), 3 * 11 * 1.35);
  // Height 0 falls back to ascent plus descent, 11 * 1.302 = 14.322.
  st.height = 0;
  EXPECT_NEAR(layoutText(m, "a", st, 100).lineHeight, 11 * (0.992 + 0.31), 1e-9);
  // "a b" needs 15, so at width 5 the text makes four lines, of which two are kept.
  EXPECT_EQ(lines("a b c d", 5, 2).size(), 2u);
}

}  // namespace
}  // namespace quorvel::tk
