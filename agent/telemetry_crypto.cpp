/*
 * Checks the company key that a configuration carries and seals reports for it. encryptPending
 * calls encryptTelemetry, which parses the key again, encrypts the payload under a fresh AES key
 * with the header as associated data, and wraps that AES key with rsaOaepEncrypt. An information
 * report takes the same path a second time with the reduced copy from reportSummary.
 * validateCompanyConfiguration stands apart: it ties the key to the agent's token and to an
 * earlier configuration. The helpers that start work in libgcrypt call ensureGcrypt first.
 */
#include "agent/telemetry_crypto.h"

#include <gcrypt.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common/text.h"
#include "platform/random.h"

namespace quorvel {

namespace {

constexpr char kReadyMessage[] = "Utwórz klucz firmy w panelu, aby wysłać zaszyfrowany raport.";
constexpr char kBindingMessage[] = "Klucz nie pasuje do rejestracji agenta.";
constexpr char kFingerprintMessage[] = "Odcisk klucza firmy jest nieprawidłowy.";
constexpr char kUnsupportedMessage[] = "Nieobsługiwany klucz firmy.";
constexpr char kPinMessage[] = "Zmienił się klucz firmy. Wymagana weryfikacja administratora.";

constexpr std::size_t kHashSize = 32;

void ensureGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    // libgcrypt is set up once per process, so this steps back if other code has already done it.
    // gcry_check_version also initialises the library and therefore comes first; the finished mark
    // comes last.
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      gcry_check_version(nullptr);
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
  });
}

// Zeroes memory in a way the compiler may not drop.
void wipe(void* data, std::size_t size) {
  volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
  while (size--) *p++ = 0;
}
void wipe(Bytes& b) { wipe(b.data(), b.size()); }

// Wipes a secret buffer on every path out of a scope.
struct Wiper {
  // Only a reference, so the buffer has to be declared before its Wiper; it is then still alive
  // when the destructor runs.
  Bytes& bytes;
  ~Wiper() { wipe(bytes); }
};

[[noreturn]] void cryptoFailure(const char* what, gcry_error_t err) {
  throw Failure(std::string(what) + ": " + gcry_strerror(err));
}

void sha256(const std::uint8_t* data, std::size_t size, std::uint8_t out[kHashSize]) {
  ensureGcrypt();
  gcry_md_hash_buffer(GCRY_MD_SHA256, out, data, size);
}

// MGF1 with SHA-256 (RFC 8017 B.2.1), XORed into `target`.
void mgf1Xor(const std::uint8_t* seed, std::size_t seedSize, std::uint8_t* target,
             std::size_t targetSize) {
  Bytes input(seed, seed + seedSize);
  input.resize(seedSize + 4);
  std::uint8_t digest[kHashSize];
  // Each round hashes the seed plus a big-endian counter and yields 32 mask bytes. A target of 351
  // bytes takes eleven rounds, the last of which uses 31 bytes.
  for (std::uint32_t counter = 0, done = 0; done < targetSize; ++counter) {
    input[seedSize] = static_cast<std::uint8_t>(counter >> 24);
    input[seedSize + 1] = static_cast<std::uint8_t>(counter >> 16);
    input[seedSize + 2] = static_cast<std::uint8_t>(counter >> 8);
    input[seedSize + 3] = static_cast<std::uint8_t>(counter);
    sha256(input.data(), input.size(), digest);
    for (std::size_t i = 0; i < kHashSize && done < targetSize; ++i) target[done++] ^= digest[i];
  }
  wipe(digest, sizeof digest);
  wipe(input);
}

// ---- DER ----

struct Tlv {
  std::uint8_t tag;
  const std::uint8_t* content;
  std::size_t length;
  std::size_t total;  // header and content
};

[[noreturn]] void derFailure(const char* what) { throw FormatFailure(std::string("DER: ") + what); }

// Reads one element without looking past `n` bytes. Bytes after the element are allowed; callers
// step over it with `total`. The result points into the caller's buffer.
Tlv readTlv(const std::uint8_t* p, std::size_t n) {
  if (n < 2) derFailure("truncated header");
  const std::uint8_t tag = p[0];
  if ((tag & 0x1F) == 0x1F) derFailure("unexpected tag");
  std::size_t header = 2;
  std::size_t length = p[1];
  // With the high bit set, the low seven bits count the length bytes that follow: 82 01 A2 means
  // two bytes, a length of 418 and a header of 4. A count of zero is the indefinite form, which
  // DER does not allow.
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    if (count == 0 || count > 4) derFailure("unsupported length");
    if (n - 2 < count) derFailure("truncated length");
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | p[2 + i];
    header += count;
  }
  // `header` is at most `n` here, so the subtraction cannot wrap, whereas adding `length` to
  // `header` could on a 32-bit size.
  if (length > n - header) derFailure("content past the end");
  return {tag, p + header, length, header + length};
}

Bytes readUnsignedInteger(const Tlv& t) {
  if (t.tag != 0x02) derFailure("INTEGER expected");
  if (t.length == 0) derFailure("empty INTEGER");
  if (t.content[0] & 0x80) derFailure("negative INTEGER");
  // DER puts a zero byte before a magnitude whose top bit is set, so a 3072-bit modulus arrives as
  // 385 bytes and leaves as 384. The value zero leaves as an empty buffer.
  std::size_t skip = 0;
  while (skip < t.length && t.content[skip] == 0) ++skip;
  return Bytes(t.content + skip, t.content + t.length);
}

std::string hex(const std::uint8_t* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Gives a shared null for a missing key or a non-map, so lookups need no check first. Otherwise
// the reference points into `object`, which must outlive it.
const Json& member(const Json& object, const char* key) {
  static const Json null;
  if (!object.is_object()) return null;
  const auto it = object.find(key);
  return it == object.end() ? null : *it;
}

// A JSON value as text, the way reportSummary compares drive names.
std::string driveKey(const Json& value) {
  // "C:\" and "c:/" both end up as "c:"; null gives the empty string.
  std::string text = value.is_null() ? std::string() : textForm(value);
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return toLowerInvariant(text);
}

const Json& optionalArray(const Json& value, const char* what) {
  static const Json empty = Json::array();
  if (value.is_null()) return empty;
  return expectArray(value, what);
}

struct AesGcmResult {
  Bytes ciphertext;
  Bytes tag;
};

AesGcmResult aesGcmEncrypt(const Bytes& key, const Bytes& iv, std::string_view aad,
                           std::string_view plaintext) {
  ensureGcrypt();
  gcry_cipher_hd_t h = nullptr;
  if (auto err = gcry_cipher_open(&h, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0))
    cryptoFailure("AES-GCM", err);
  std::unique_ptr<gcry_cipher_handle, void (*)(gcry_cipher_hd_t)> guard(h, gcry_cipher_close);
  AesGcmResult r;
  r.ciphertext.resize(plaintext.size());
  r.tag.resize(16);
  // Each step runs only while `err` is zero, so the first error reaches the single check below.
  // GCM needs this order: key, IV, associated data, text, and the tag last.
  gcry_error_t err = gcry_cipher_setkey(h, key.data(), key.size());
  if (!err) err = gcry_cipher_setiv(h, iv.data(), iv.size());
  if (!err) err = gcry_cipher_authenticate(h, aad.data(), aad.size());
  if (!err) err = gcry_cipher_final(h);
  if (!err)
    err = gcry_cipher_encrypt(h, r.ciphertext.data(), r.ciphertext.size(), plaintext.data(),
                              plaintext.size());
  if (!err) err = gcry_cipher_gettag(h, r.tag.data(), r.tag.size());
  if (err) cryptoFailure("AES-GCM", err);
  return r;
}

}  // namespace

// ---- Fortuna generator ----

FortunaGenerator::FortunaGenerator(const Bytes& seed) { reseed(seed); }

FortunaGenerator::~FortunaGenerator() {
  wipe(key_, sizeof key_);
  wipe(counter_, sizeof counter_);
}

void FortunaGenerator::reseed(const Bytes& seed) {
  // The old key is hashed in front of the seed, so earlier seeding still counts after a reseed.
  Bytes input(key_, key_ + sizeof key_);
  input.insert(input.end(), seed.begin(), seed.end());
  sha256(input.data(), input.size(), key_);
  wipe(input);
  // The counter is little-endian, and the carry moves on only when a byte wraps: FF 00 becomes 00
  // 01. The constructor's reseed takes it from 0 to 1 before any block is drawn.
  for (auto& byte : counter_)
    if (++byte != 0) break;
}

void FortunaGenerator::blocks(std::uint8_t* out, std::size_t count) {
  ensureGcrypt();
  gcry_cipher_hd_t h = nullptr;
  if (auto err = gcry_cipher_open(&h, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_ECB, 0))
    cryptoFailure("generator", err);
  std::unique_ptr<gcry_cipher_handle, void (*)(gcry_cipher_hd_t)> guard(h, gcry_cipher_close);
  if (auto err = gcry_cipher_setkey(h, key_, sizeof key_)) cryptoFailure("generator", err);
  for (std::size_t i = 0; i < count; ++i) {
    if (auto err = gcry_cipher_encrypt(h, out + 16 * i, 16, counter_, 16))
      cryptoFailure("generator", err);
    for (auto& byte : counter_)
      if (++byte != 0) break;
  }
}

Bytes FortunaGenerator::generate(std::size_t count) {
  if (count > (1u << 20)) throw Failure("generator request too large");
  // Rounds up to whole blocks and cuts the surplus below: 20 bytes draw 32. A count of zero draws
  // nothing but still changes the key.
  Bytes out((count + 15) / 16 * 16);
  blocks(out.data(), out.size() / 16);
  out.resize(count);
  // A new key after every request, so earlier output cannot be recomputed.
  std::uint8_t next[32];
  // The counter has already moved past the blocks handed out, so the new key comes from two blocks
  // that the caller never sees.
  blocks(next, 2);
  std::memcpy(key_, next, sizeof key_);
  wipe(next, sizeof next);
  return out;
}

// ---- key ----

RsaPublicKey readRsaPublicKeyDer(const std::uint8_t* data, std::size_t size) {
  const Tlv spki = readTlv(data, size);
  if (spki.tag != 0x30) derFailure("SEQUENCE expected");
  const Tlv algorithm = readTlv(spki.content, spki.length);
  // readTlv keeps `total` within the size it was given, so this subtraction cannot wrap.
  const Tlv bits = readTlv(spki.content + algorithm.total, spki.length - algorithm.total);
  if (bits.tag != 0x03) derFailure("BIT STRING expected");
  if (bits.length < 1) derFailure("empty BIT STRING");
  // The first content byte of a BIT STRING counts its unused bits; the key's SEQUENCE starts after
  // it.
  const Tlv rsa = readTlv(bits.content + 1, bits.length - 1);
  if (rsa.tag != 0x30) derFailure("SEQUENCE expected");
  const Tlv modulus = readTlv(rsa.content, rsa.length);
  const Tlv exponent = readTlv(rsa.content + modulus.total, rsa.length - modulus.total);
  return {readUnsignedInteger(modulus), readUnsignedInteger(exponent)};
}

RsaPublicKey parseCompanyPublicKey(const Json& configuration) {
  const Bytes der = decode64(expectString(member(configuration, "publicKey"), "publicKey"));
  std::uint8_t digest[kHashSize];
  sha256(der.data(), der.size(), digest);
  const Json& keyId = member(configuration, "keyId");
  const Json& algorithm = member(configuration, "algorithm");
  // The fingerprint covers the decoded DER bytes and is compared as lowercase hex, so the same
  // digest in capitals is refused.
  if (!keyId.is_string() || keyId.get<std::string>() != hex(digest, sizeof digest) ||
      !algorithm.is_string() || algorithm.get<std::string>() != "RSA-OAEP-256")
    throw ApiException(kFingerprintMessage);
  RsaPublicKey key = readRsaPublicKeyDer(der.data(), der.size());
  // Leading zeros are already gone, so 384 bytes with the top bit set means exactly 3072 bits; a
  // first byte of 7F would make it 3071.
  const bool bits3072 = key.modulus.size() == 384 && (key.modulus[0] & 0x80);
  if (!bits3072 || key.exponent != Bytes{0x01, 0x00, 0x01}) throw ApiException(kUnsupportedMessage);
  return key;
}

void validateCompanyConfiguration(const Json& configuration, std::string_view token,
                                  const std::optional<Json>& previous) {
  expectObject(configuration, "company configuration");
  const Json& ready = member(configuration, "ready");
  if (!(ready.is_boolean() && ready.get<bool>())) throw ApiException(kReadyMessage);

  std::vector<std::string_view> parts;
  // Splits at every dot and keeps empty parts: "a..b" gives three. The parts are views into
  // `token`.
  for (std::size_t start = 0;;) {
    const std::size_t dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  const auto equalsPart = [&](const char* key, std::size_t index) {
    const Json& value = member(configuration, key);
    return value.is_string() && value.get<std::string>() == parts[index];
  };
  // The count is tested first, so equalsPart never indexes past the end. The token's second part
  // must equal clientId and its third agentId.
  if (parts.size() != 4 || !equalsPart("clientId", 1) || !equalsPart("agentId", 2))
    throw ApiException(kBindingMessage);

  // Called for its exceptions only; the key itself is parsed again when something is encrypted.
  parseCompanyPublicKey(configuration);

  if (previous) {
    // keyId is known to be a string by now, so an earlier configuration without one counts as
    // changed.
    if (member(*previous, "keyId") != member(configuration, "keyId") ||
        member(*previous, "clientId") != member(configuration, "clientId"))
      throw ApiException(kPinMessage);
  }
}

// ---- envelope ----

Bytes randomBytes(std::size_t count) {
  // The system's source, not libgcrypt's pool: that one gathers its own
  // entropy at the first draw (tens of milliseconds, and a notice on the
  // standard error under Wine).
  Bytes out(count);
  systemRandom(out.data(), count);
  return out;
}

Bytes rsaOaepEncrypt(const RsaPublicKey& key, const Bytes& message, const Bytes& generatorSeed) {
  ensureGcrypt();
  const std::size_t k = key.modulus.size();
  // The first test keeps the subtraction in the second from wrapping. A 384-byte modulus leaves
  // room for 318 message bytes.
  if (k < 2 * kHashSize + 2 || message.size() > k - 2 * kHashSize - 2)
    throw Failure("message too long for RSA-OAEP");

  // EM = 0x00 || maskedSeed || maskedDB, DB = lHash || PS || 0x01 || M.
  Bytes em(k, 0);
  Wiper emWiper{em};
  // For k = 384 the seed fills bytes 1 to 32 and DB the remaining 351. Byte 0 stays zero, which
  // keeps the number below the modulus.
  std::uint8_t* seed = em.data() + 1;
  std::uint8_t* db = em.data() + 1 + kHashSize;
  const std::size_t dbSize = k - kHashSize - 1;
  sha256(nullptr, 0, db);
  // A 32-byte message in a DB of 351 puts the marker at index 318 and the message at 319 to 350.
  // The zeros from 32 to 317 are the padding, already there from the buffer's initial fill.
  db[dbSize - message.size() - 1] = 0x01;
  std::memcpy(db + dbSize - message.size(), message.data(), message.size());
  {
    FortunaGenerator generator(generatorSeed);
    Bytes drawn = generator.generate(kHashSize);
    std::memcpy(seed, drawn.data(), kHashSize);
    wipe(drawn);
  }
  // DB is masked from the clear seed, then the seed from the masked DB. The recipient unmasks in
  // reverse, so swapping these lines would make the result undecryptable.
  mgf1Xor(seed, kHashSize, db, dbSize);
  mgf1Xor(db, dbSize, seed, kHashSize);

  gcry_mpi_t m = nullptr, n = nullptr, e = nullptr, c = nullptr;
  std::unique_ptr<gcry_mpi, void (*)(gcry_mpi_t)> mGuard(nullptr, gcry_mpi_release),
      nGuard(nullptr, gcry_mpi_release), eGuard(nullptr, gcry_mpi_release),
      cGuard(nullptr, gcry_mpi_release);
  gcry_error_t err = gcry_mpi_scan(&m, GCRYMPI_FMT_USG, em.data(), em.size(), nullptr);
  // Handed to its guard before `err` is looked at, so a later throw still releases it.
  mGuard.reset(m);
  if (!err) err = gcry_mpi_scan(&n, GCRYMPI_FMT_USG, key.modulus.data(), key.modulus.size(), nullptr);
  nGuard.reset(n);
  if (!err) err = gcry_mpi_scan(&e, GCRYMPI_FMT_USG, key.exponent.data(), key.exponent.size(), nullptr);
  eGuard.reset(e);
  if (err) cryptoFailure("RSA", err);
  c = gcry_mpi_new(static_cast<unsigned>(k * 8));
  cGuard.reset(c);
  gcry_mpi_powm(c, m, e, n);

  Bytes out(k, 0);
  std::size_t written = 0;
  unsigned char* buffer = nullptr;
  if ((err = gcry_mpi_aprint(GCRYMPI_FMT_USG, &buffer, &written, c))) cryptoFailure("RSA", err);
  if (written > k) {
    gcry_free(buffer);
    throw Failure("RSA result longer than the modulus");
  }
  // The printed number has no leading zeros, so it is right-aligned: 383 bytes land at offset 1,
  // and the output is always `k` bytes long.
  std::memcpy(out.data() + (k - written), buffer, written);
  gcry_free(buffer);
  return out;
}

Json encryptTelemetry(const Json& payload, const Json& configuration, std::string_view kind) {
  const RsaPublicKey key = parseCompanyPublicKey(configuration);
  const bool alert = kind == "alert";

  Json header = Json::object();
  header["alg"] = "RSA-OAEP-256";
  header["enc"] = "A256GCM";
  header["typ"] = "quorvel-telemetry-v1";
  header["kid"] = member(configuration, "keyId");
  header["clientId"] = member(configuration, "clientId");
  header["agentId"] = member(configuration, "agentId");
  header["kind"] = std::string(kind);
  // Alerts take their id from eventId and their time from occurredAt; other kinds use observedAt
  // for both. A summary has that field only if the report did.
  header["recordId"] = member(payload, alert ? "eventId" : "observedAt");
  header["observedAt"] = member(payload, alert ? "occurredAt" : "observedAt");
  if (alert) header["severity"] = member(payload, "severity");
  // This exact text is both the associated data and the envelope's "protected" member. Encoding
  // the header a second time in another form would make the tag check fail.
  const std::string protectedText = encode64(encodeJson(header));

  // A new key for every envelope, so a report and its summary never share one, and the random IV
  // need not be unique across envelopes.
  Bytes contentKey = randomBytes(32);
  Wiper keyWiper{contentKey};
  const Bytes iv = randomBytes(12);
  const AesGcmResult sealed = aesGcmEncrypt(contentKey, iv, protectedText, encodeJson(payload));
  Bytes seed = randomBytes(32);
  Wiper seedWiper{seed};
  const Bytes encryptedKey = rsaOaepEncrypt(key, contentKey, seed);

  Json envelope = Json::object();
  envelope["protected"] = protectedText;
  envelope["encrypted_key"] = encode64(encryptedKey);
  envelope["iv"] = encode64(iv);
  envelope["ciphertext"] = encode64(sealed.ciphertext);
  envelope["tag"] = encode64(sealed.tag);
  return envelope;
}

Json encryptPending(const Json& payload, const Json& configuration, std::string_view kind) {
  Json upload = Json::object();
  upload["encrypted"] = encryptTelemetry(payload, configuration, kind);
  if (kind == "information")
    upload["encryptedSummary"] = encryptTelemetry(reportSummary(payload), configuration, "summary");
  return upload;
}

Json reportSummary(const Json& report) {
  expectObject(report, "report");
  Json summary = Json::object();
  for (const char* key : {"hostName", "osName", "osVersion", "cpu", "memoryBytes",
                          "freeMemoryBytes", "observedAt", "systemDrive"}) {
    // An absent field stays absent, while one that is present as null is copied as null.
    const auto it = report.find(key);
    if (it != report.end()) summary[key] = *it;
  }

  Json addresses = Json::array();
  std::vector<std::string> seen;
  for (const Json& entry : optionalArray(member(report, "network"), "network")) {
    expectObject(entry, "network entry");
    for (const Json& address : optionalArray(member(entry, "addresses"), "addresses")) {
      if (!address.is_string()) continue;
      const std::string& text = address.get_ref<const std::string&>();
      // rfind with position 0 tests for a prefix. Loopback and link-local addresses are left out,
      // as they do not identify the machine beyond itself or its link.
      if (text == "127.0.0.1" || text == "::1" || text.rfind("fe80:", 0) == 0 ||
          text.rfind("169.254.", 0) == 0)
        continue;
      bool known = false;
      for (const auto& s : seen) known = known || s == text;
      if (!known) seen.push_back(text);
    }
  }
  // The cap applies after filtering and removing duplicates, so these are the first ten distinct
  // addresses in report order.
  for (std::size_t i = 0; i < seen.size() && i < 10; ++i) addresses.push_back(seen[i]);
  summary["ipAddresses"] = std::move(addresses);

  Json systemDisk = nullptr;
  const std::string drive = driveKey(member(report, "systemDrive"));
  for (const Json& disk : optionalArray(member(report, "disks"), "disks")) {
    expectObject(disk, "disk entry");
    const Json& name = member(disk, "name");
    // Without the null test, a nameless disk would match a report that has no systemDrive, since
    // both keys would be empty.
    if (name.is_null() || driveKey(name) != drive) continue;
    // A copy, so the mark below does not touch the report. The first match wins; with none,
    // systemDisk stays null.
    systemDisk = disk;
    systemDisk["isSystem"] = true;  // replaced in place when present
    break;
  }
  summary["systemDisk"] = std::move(systemDisk);
  return summary;
}

}  // namespace quorvel
