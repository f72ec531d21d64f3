// libgcrypt must work the same in both builds: it carries every envelope.
#include <gcrypt.h>

#include <string>

#include <gtest/gtest.h>

namespace {

std::string hex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

class Gcrypt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gcry_check_version(GCRYPT_VERSION));
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  }
};

TEST_F(Gcrypt, Sha256OfAbc) {
  unsigned char digest[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest, "abc", 3);
  EXPECT_EQ(hex(digest, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(Gcrypt, Aes256GcmKnownAnswer) {
  // Zero key, zero 96-bit IV, one zero block.
  unsigned char key[32] = {}, iv[12] = {}, block[16] = {}, tag[16];
  gcry_cipher_hd_t h;
  ASSERT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0), 0u);
  ASSERT_EQ(gcry_cipher_setkey(h, key, sizeof key), 0u);
  ASSERT_EQ(gcry_cipher_setiv(h, iv, sizeof iv), 0u);
  ASSERT_EQ(gcry_cipher_encrypt(h, block, sizeof block, nullptr, 0), 0u);
  ASSERT_EQ(gcry_cipher_gettag(h, tag, sizeof tag), 0u);
  gcry_cipher_close(h);
  EXPECT_EQ(hex(block, 16), "cea7403d4d606b6e074ec5d3baf39d18");
  EXPECT_EQ(hex(tag, 16), "d0d1c8a799996bf0265b98b5d48ab919");
}

TEST_F(Gcrypt, StrongRandomDiffers) {
  unsigned char a[32], b[32];
  gcry_randomize(a, sizeof a, GCRY_STRONG_RANDOM);
  gcry_randomize(b, sizeof b, GCRY_STRONG_RANDOM);
  EXPECT_NE(hex(a, 32), hex(b, 32));
}

}  // namespace
