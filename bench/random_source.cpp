// First and later draws of the envelope's random bytes (the system's source)
// against libgcrypt's own pool, whose first draw gathers its entropy. Run
// in a fresh process: the first draw is the point.
//   bench_random_source[.exe]
#include <gcrypt.h>

#include <chrono>
#include <cstdio>

#include "agent/telemetry_crypto.h"

namespace {

double micros(auto&& step) {
  const auto began = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began)
      .count();
}

}  // namespace

int main() {
  const double firstOurs = micros([] { (void)quorvel::randomBytes(32); });
  const double laterOurs = micros([] { (void)quorvel::randomBytes(32); });
  gcry_check_version(nullptr);
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  unsigned char block[32];
  const double firstPool = micros([&] { gcry_randomize(block, sizeof block, GCRY_STRONG_RANDOM); });
  const double laterPool = micros([&] { gcry_randomize(block, sizeof block, GCRY_STRONG_RANDOM); });
  std::printf("randomBytes(32): first %.1f us, later %.1f us; libgcrypt pool: first %.1f us, "
              "later %.1f us\n", firstOurs, laterOurs, firstPool, laterPool);
  return 0;
}
