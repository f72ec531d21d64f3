#include "common/base64.h"

#include <gtest/gtest.h>

#include "common/errors.h"

namespace quorvel {
namespace {

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Base64, EncodesBothAlphabets) {
  struct Case { std::string in, standard, url; } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.in), c.standard);
    EXPECT_EQ(encode64(c.in), c.url);
    EXPECT_EQ(decode64(c.standard), bytes(c.in)) << c.standard;
    EXPECT_EQ(decode64(c.url), bytes(c.in)) << c.url;
  }
}

TEST(Base64, LenientDecoderRejectsWhatItCannotRead) {
  EXPECT_EQ(decode64("Zm8"), bytes("fo"));
  EXPECT_EQ(decode64("Zm8="), bytes("fo"));
  EXPECT_EQ(decode64("-_+/"), bytes("\xfb\xff\xbf"));
  for (const char* bad : {"Z", "Zm9vZ", "Zm8==", "Zg=", "Zg===", "=Zg=", "Zm 9v", "Zm9v\n",
                          "Zm.v", "Z=g=", "===="}) {
    EXPECT_THROW(decode64(bad), FormatFailure) << bad;
  }
}

}  // namespace
}  // namespace quorvel
