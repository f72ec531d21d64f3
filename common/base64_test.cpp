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
  // Padding is restored up to a multiple of four, so any part of it may be there.
  const struct {
    const char* text;
    const char* decoded;
  } good[] = {
      {"Zm8", "fo"},    {"Zm8=", "fo"},      {"Zg", "f"},          {"Zg=", "f"},
      {"Zg==", "f"},    {"Zm9vYg=", "foob"}, {"Zm9vYg==", "foob"}, {"-_+/", "\xfb\xff\xbf"},
  };
  for (const auto& c : good) EXPECT_EQ(decode64(c.text), bytes(c.decoded)) << c.text;
  for (const char* bad : {"Z", "Zm9vZ", "Zm8==", "Zg===", "=Zg=", "Zm 9v", "Zm9v\n", "Zm.v",
                          "Z=g=", "====", "=", "Zm9v=", "Zm9v==", "Z=", "Zg=a", "Zm=8"}) {
    EXPECT_THROW(decode64(bad), FormatFailure) << bad;
  }
}

}  // namespace
}  // namespace quorvel
