// encryptPending of a typical report and encryptTelemetry of one event, next to
// what libgcrypt alone needs for one RSA-3072 public operation plus AES-256-GCM
// of the same bytes. Prints mean times and the ratios.
#include <gcrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "agent/telemetry_crypto.h"

using namespace quorvel;

namespace {

Bytes tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const std::size_t n = content.size();
  if (n < 0x80) out.push_back(static_cast<std::uint8_t>(n));
  else if (n < 0x100) out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
  else out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A real 3072-bit RSA key from libgcrypt, as DER SubjectPublicKeyInfo.
Bytes companyKeyDer(Bytes& modulus) {
  gcry_sexp_t params = nullptr, key = nullptr;
  gcry_sexp_build(&params, nullptr, "(genkey (rsa (nbits 4:3072) (rsa-use-e 5:65537)))");
  gcry_pk_genkey(&key, params);
  gcry_sexp_t n = gcry_sexp_find_token(key, "n", 0);
  gcry_mpi_t mpi = gcry_sexp_nth_mpi(n, 1, GCRYMPI_FMT_USG);
  unsigned char* buf = nullptr;
  std::size_t len = 0;
  gcry_mpi_aprint(GCRYMPI_FMT_USG, &buf, &len, mpi);
  modulus.assign(buf, buf + len);
  gcry_free(buf);
  gcry_mpi_release(mpi);
  gcry_sexp_release(n);
  gcry_sexp_release(key);
  gcry_sexp_release(params);
  Bytes padded = modulus;
  padded.insert(padded.begin(), 0);
  const Bytes rsa = tlv(0x30, cat({tlv(0x02, padded), tlv(0x02, {1, 0, 1})}));
  Bytes bits{0};
  bits.insert(bits.end(), rsa.begin(), rsa.end());
  const Bytes alg = tlv(0x30, cat({tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 1, 1, 1}),
                                   tlv(0x05, {})}));
  return tlv(0x30, cat({alg, tlv(0x03, bits)}));
}

std::string hexSha256(const Bytes& data) {
  std::uint8_t d[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, d, data.data(), data.size());
  char out[65];
  for (int i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
  return out;
}

Json typicalReport() {
  Json apps = Json::array();
  for (int i = 0; i < 300; ++i)
    apps.push_back({{"name", "Application " + std::to_string(i)},
                    {"version", "12." + std::to_string(i % 17) + ".4"},
                    {"publisher", "Publisher " + std::to_string(i % 40)}});
  return Json{{"schemaVersion", 1},
              {"observedAt", "2026-12-19T04:00:00.000Z"},
              {"hostName", "desk-042.corp.example"},
              {"osName", "Windows 11 Pro"},
              {"osVersion", "24H2"},
              {"cpu", "Intel(R) Core(TM) i5-1235U"},
              {"memoryBytes", 17179869184LL},
              {"freeMemoryBytes", 6442450944LL},
              {"systemDrive", "C:\\"},
              {"disks", {{{"name", "C:\\"}, {"totalBytes", 511101108224LL}, {"freeBytes", 201101108224LL}}}},
              {"network", {{{"name", "Ethernet"}, {"addresses", {"192.168.1.42", "fe80::1"}}}}},
              {"applications", apps}};
}

// Mean seconds per call over at least `seconds` of running.
double timeIt(const std::function<void()>& f, double seconds = 2.0) {
  f();
  std::size_t calls = 0;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    f();
    ++calls;
    elapsed = std::chrono::steady_clock::now() - start;
  } while (elapsed.count() < seconds);
  return elapsed.count() / calls;
}

void rsaPlusGcm(const Bytes& modulus, const std::string& bytes) {
  gcry_mpi_t n = nullptr, m = nullptr, e = gcry_mpi_set_ui(nullptr, 65537);
  gcry_mpi_scan(&n, GCRYMPI_FMT_USG, modulus.data(), modulus.size(), nullptr);
  Bytes block = randomBytes(modulus.size());
  block[0] = 0;
  gcry_mpi_scan(&m, GCRYMPI_FMT_USG, block.data(), block.size(), nullptr);
  gcry_mpi_t c = gcry_mpi_new(3072);
  gcry_mpi_powm(c, m, e, n);
  gcry_mpi_release(c);
  gcry_mpi_release(m);
  gcry_mpi_release(n);
  gcry_mpi_release(e);

  const Bytes key = randomBytes(32), iv = randomBytes(12);
  gcry_cipher_hd_t h;
  gcry_cipher_open(&h, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0);
  gcry_cipher_setkey(h, key.data(), key.size());
  gcry_cipher_setiv(h, iv.data(), iv.size());
  std::vector<unsigned char> out(bytes.size());
  unsigned char tag[16];
  gcry_cipher_final(h);
  gcry_cipher_encrypt(h, out.data(), out.size(), bytes.data(), bytes.size());
  gcry_cipher_gettag(h, tag, sizeof tag);
  gcry_cipher_close(h);
}

}  // namespace

int main() {
  gcry_check_version(nullptr);
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  Bytes modulus;
  const Bytes der = companyKeyDer(modulus);
  const Json config = {{"ready", true}, {"clientId", "c"}, {"agentId", "a"},
                       {"keyId", hexSha256(der)}, {"algorithm", "RSA-OAEP-256"},
                       {"publicKey", encode64(der)}};
  const Json report = typicalReport();
  const Json event = Json::parse(R"({"eventId":"app-1797652800000000-123456","occurredAt":"2026-12-19T04:00:00.000Z","severity":"warning","title":"Mało miejsca na dysku C:","message":"Wolne miejsce spadło poniżej 10%.","details":{"kind":"disk:C:","detection":"threshold","freeBytes":41000000000}})");
  const std::string reportText = report.dump(), eventText = event.dump();
  const std::string summaryText = reportSummary(report).dump();

  const double pending = timeIt([&] { encryptPending(report, config, "information"); });
  const double telemetry = timeIt([&] { encryptTelemetry(event, config, "alert"); });
  const double refReport = timeIt([&] { rsaPlusGcm(modulus, reportText); });
  const double refEvent = timeIt([&] { rsaPlusGcm(modulus, eventText); });
  const double refSummary = timeIt([&] { rsaPlusGcm(modulus, summaryText); });

  const double dump = timeIt([&] { (void)encodeJson(report); }, 0.5);
  const double b64 = timeIt([&] { (void)encode64(reportText); }, 0.5);
  const double rnd = timeIt([&] { (void)randomBytes(32); }, 0.5);
  const double summary = timeIt([&] { (void)reportSummary(report); }, 0.5);

  std::printf("report %zu bytes (300 applications), summary %zu bytes, event %zu bytes\n",
              reportText.size(), summaryText.size(), eventText.size());
  std::printf("encryptPending(report, information)   %8.1f us\n", pending * 1e6);
  std::printf("encryptTelemetry(event, alert)         %8.1f us\n", telemetry * 1e6);
  std::printf("libgcrypt RSA-3072 + GCM(report)       %8.1f us\n", refReport * 1e6);
  std::printf("libgcrypt RSA-3072 + GCM(summary)      %8.1f us\n", refSummary * 1e6);
  std::printf("libgcrypt RSA-3072 + GCM(event)        %8.1f us\n", refEvent * 1e6);
  std::printf("  of which: report JSON text %.1f us, encode64 of it %.1f us, reportSummary %.1f us,"
              " randomBytes(32) %.1f us\n", dump * 1e6, b64 * 1e6, summary * 1e6, rnd * 1e6);
  std::printf("ratio encryptPending / (RSA+GCM report)          %.2f\n", pending / refReport);
  std::printf("ratio encryptPending / (RSA+GCM report + summary) %.2f\n",
              pending / (refReport + refSummary));
  std::printf("ratio encryptTelemetry / (RSA+GCM event)         %.2f\n", telemetry / refEvent);
  return 0;
}
