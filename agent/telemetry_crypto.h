// The encrypted telemetry envelope (JWE, flattened JSON, RSA-OAEP-256 and
// A256GCM) and the checks of the company key that the server hands out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "common/errors.h"
#include "common/json.h"

namespace quorvel {

// An RSA public key as big-endian unsigned magnitudes without leading zeros.
struct RsaPublicKey {
  Bytes modulus;
  Bytes exponent;
};

// The modulus and exponent of a DER SubjectPublicKeyInfo holding an RSA key.
// Reads only the structure; throws FormatFailure for anything else.
RsaPublicKey readRsaPublicKeyDer(const std::uint8_t* data, std::size_t size);

// Throws ApiException for the five user-facing causes, or a generic failure.
void validateCompanyConfiguration(const Json& configuration, std::string_view token,
                                  const std::optional<Json>& previous);

// Checks fingerprint, algorithm, size (3072 bits) and exponent (65537).
RsaPublicKey parseCompanyPublicKey(const Json& configuration);

// kind: "information", "summary" or "alert".
Json encryptTelemetry(const Json& payload, const Json& configuration, std::string_view kind);
// {"encrypted"} and, for "information", "encryptedSummary" of the report's summary.
Json encryptPending(const Json& payload, const Json& configuration, std::string_view kind);
Json reportSummary(const Json& report);

// From the strong random source.
Bytes randomBytes(std::size_t count);

// RSAES-OAEP (SHA-256, MGF1-SHA-256, empty label) of `message` for `key`, the
// seed drawn from a Fortuna generator seeded with `generatorSeed` (32 bytes).
Bytes rsaOaepEncrypt(const RsaPublicKey& key, const Bytes& message, const Bytes& generatorSeed);

// A generator of the Fortuna design: AES-256 in counter mode, rekeyed after every request.
class FortunaGenerator {
 public:
  explicit FortunaGenerator(const Bytes& seed);
  ~FortunaGenerator();
  FortunaGenerator(const FortunaGenerator&) = delete;
  FortunaGenerator& operator=(const FortunaGenerator&) = delete;
  void reseed(const Bytes& seed);
  Bytes generate(std::size_t count);

 private:
  void blocks(std::uint8_t* out, std::size_t count);
  std::uint8_t key_[32] = {};
  std::uint8_t counter_[16] = {};
};

}  // namespace quorvel
