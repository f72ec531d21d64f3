#include "agent/telemetry_crypto.h"

#include <gcrypt.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "agent/api.h"

namespace quorvel {
namespace {

// ---- DER fixtures: SubjectPublicKeyInfo of an RSA key with any modulus ----

Bytes tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes integer(Bytes magnitude) {
  if (magnitude.empty() || (magnitude[0] & 0x80)) magnitude.insert(magnitude.begin(), 0);
  return tlv(0x02, magnitude);
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes spki(std::size_t bits, Bytes exponent = {0x01, 0x00, 0x01}) {
  Bytes modulus(bits / 8, 0x5A);
  modulus[0] = 0x80 | 0x35;
  modulus.back() |= 1;
  const Bytes algorithm = tlv(0x30, concat({tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01,
                                                       0x01, 0x01}),
                                            tlv(0x05, {})}));
  Bytes bitString{0x00};
  const Bytes rsa = tlv(0x30, concat({integer(modulus), integer(std::move(exponent))}));
  bitString.insert(bitString.end(), rsa.begin(), rsa.end());
  return tlv(0x30, concat({algorithm, tlv(0x03, bitString)}));
}

std::string sha256Hex(const Bytes& data) {
  std::uint8_t digest[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest, data.data(), data.size());
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (auto b : digest) out += {hex[b >> 4], hex[b & 15]};
  return out;
}

Json configurationFor(const Bytes& der) {
  return Json{{"ready", true},          {"clientId", "client-1"},
              {"agentId", "agent-1"},   {"keyId", sha256Hex(der)},
              {"algorithm", "RSA-OAEP-256"}, {"publicKey", encode64(der)}};
}

const char kToken[] = "qvagent.client-1.agent-1.secret";

std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ApiException& e) {
    return e.userMessage;
  } catch (const Failure&) {
    return "<generic>";
  } catch (const nlohmann::json::exception&) {
    return "<generic>";
  }
  return "";
}

TEST(CompanyConfiguration, ChecksInOrder) {
  const std::string ready = "Utwórz klucz firmy w panelu, aby wysłać zaszyfrowany raport.";
  const std::string binding = "Klucz nie pasuje do rejestracji agenta.";
  const std::string fingerprint = "Odcisk klucza firmy jest nieprawidłowy.";
  const std::string unsupported = "Nieobsługiwany klucz firmy.";
  const std::string pin = "Zmienił się klucz firmy. Wymagana weryfikacja administratora.";

  const Json good = configurationFor(spki(3072));
  const auto with = [](Json c, const char* key, Json value) {
    c[key] = std::move(value);
    return c;
  };
  std::string upper = good["keyId"];
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  struct Case {
    const char* name;
    Json configuration;
    std::string token;
    std::optional<Json> previous;
    std::string expected;  // "" passes
  } cases[] = {
      {"valid", good, kToken, std::nullopt, ""},
      {"ready as text", with(good, "ready", "true"), kToken, std::nullopt, ready},
      {"ready missing", [&] { Json c = good; c.erase("ready"); return c; }(), kToken, std::nullopt, ready},
      {"ready false wins over all", with(with(good, "keyId", "x"), "ready", false), "t", std::nullopt, ready},
      {"five-part token", good, "qvagent.client-1.agent-1.secret.more", std::nullopt, binding},
      {"three-part token", good, "qvagent.client-1.agent-1", std::nullopt, binding},
      {"other client", good, "qvagent.client-2.agent-1.s", std::nullopt, binding},
      {"agentId not a string", with(good, "agentId", 1), "qvagent.client-1.1.s", std::nullopt, binding},
      {"upper-case keyId", with(good, "keyId", upper), kToken, std::nullopt, fingerprint},
      {"RSA-OAEP", with(good, "algorithm", "RSA-OAEP"), kToken, std::nullopt, fingerprint},
      {"2048 bits", configurationFor(spki(2048)), kToken, std::nullopt, unsupported},
      {"4096 bits", configurationFor(spki(4096)), kToken, std::nullopt, unsupported},
      {"exponent 3", configurationFor(spki(3072, {0x03})), kToken, std::nullopt, unsupported},
      {"2048 bits, wrong fingerprint", with(configurationFor(spki(2048)), "keyId", good["keyId"]),
       kToken, std::nullopt, fingerprint},
      {"publicKey not text", with(good, "publicKey", 5), kToken, std::nullopt, "<generic>"},
      {"publicKey not base64", with(good, "publicKey", "a*b"), kToken, std::nullopt, "<generic>"},
      {"not DER", configurationFor(Bytes{1, 2, 3}), kToken, std::nullopt, "<generic>"},
      {"pinned, same", good, kToken, good, ""},
      {"pinned, other agentId", good, kToken, with(good, "agentId", "agent-9"), ""},
      {"pinned, other key", good, kToken, with(good, "keyId", "0"), pin},
      {"pinned, other client", good, kToken, with(good, "clientId", "client-0"), pin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf([&] { validateCompanyConfiguration(c.configuration, c.token, c.previous); }),
              c.expected);
  }
}

TEST(CompanyKey, ReadsTheKeyInEitherBase64Alphabet) {
  const Bytes der = spki(3072);
  Json c = configurationFor(der);
  c["publicKey"] = base64Encode(der);  // "+", "/" and "=" as written by other tools
  const RsaPublicKey key = parseCompanyPublicKey(c);
  EXPECT_EQ(key.modulus.size(), 384u);
  EXPECT_EQ(key.exponent, (Bytes{1, 0, 1}));
}

TEST(DerReader, RejectsMalformedInput) {
  const Bytes good = spki(3072);
  Bytes trailing = good;
  trailing.push_back(0);
  EXPECT_NO_THROW(readRsaPublicKeyDer(trailing.data(), trailing.size()));
  const Bytes cases[] = {
      {},
      {0x30},
      {0x30, 0x80, 0x00, 0x00},              // indefinite length
      {0x30, 0x85, 1, 0, 0, 0, 0},           // five length bytes
      {0x30, 0x82, 0xFF, 0xFF, 0x30, 0x00},  // content past the end
      Bytes(good.begin(), good.end() - 1),   // cut short
      tlv(0x31, {}),
      tlv(0x30, concat({tlv(0x30, {}), tlv(0x04, {0x00})})),    // not a BIT STRING
      tlv(0x30, concat({tlv(0x30, {}), tlv(0x03, {})})),        // empty BIT STRING
      tlv(0x30, concat({tlv(0x30, {}), tlv(0x03, {0x00, 0x30, 0x03, 0x02, 0x01, 0x01})})),
      tlv(0x30, concat({tlv(0x30, {}), tlv(0x03, concat({{0x00}, tlv(0x30, concat({tlv(0x02, {}),
                                                                                    integer({3})}))}))})),
      tlv(0x30, concat({tlv(0x30, {}), tlv(0x03, concat({{0x00}, tlv(0x30, concat({tlv(0x02, {0x80}),
                                                                                    integer({3})}))}))})),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(encode64(c));
    EXPECT_THROW(readRsaPublicKeyDer(c.data(), c.size()), FormatFailure);
  }
}

TEST(Fortuna, SameSeedSameStreamAndRekeyedAfterEachRequest) {
  const Bytes seed(32, 7);
  FortunaGenerator a(seed), b(seed);
  const Bytes first = a.generate(32);
  EXPECT_EQ(first, b.generate(32));
  EXPECT_NE(first, a.generate(32));
  EXPECT_NE(FortunaGenerator(Bytes(32, 8)).generate(32), first);
}

TEST(ReportSummary, AddressesAndSystemDisk) {
  Json report = Json::parse(R"({
    "schemaVersion": 1, "hostName": "pc", "osName": null, "cpu": "x", "observedAt": "t",
    "systemDrive": "C:\\",
    "network": [
      {"name": "a", "addresses": ["127.0.0.1", "10.0.0.1", "fe80::1", "FE80::2", "::1", 5,
                                  "169.254.1.1", "10.0.0.2"]},
      {"name": "b"},
      {"name": "c", "addresses": ["10.0.0.1", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6",
                                  "10.0.0.7", "10.0.0.8", "10.0.0.9", "10.0.0.10", "10.0.0.11"]}
    ],
    "disks": [{"name": "D:", "isSystem": false}, {"name": "c:/", "isSystem": false, "size": 1},
              {"name": "C:"}]
  })");
  const Json summary = reportSummary(report);
  EXPECT_EQ(summary.dump(),
            R"({"hostName":"pc","osName":null,"cpu":"x","observedAt":"t","systemDrive":"C:\\",)"
            R"("ipAddresses":["10.0.0.1","FE80::2","10.0.0.2","10.0.0.3","10.0.0.4","10.0.0.5",)"
            R"("10.0.0.6","10.0.0.7","10.0.0.8","10.0.0.9"],)"
            R"("systemDisk":{"name":"c:/","isSystem":true,"size":1}})");

  report["systemDrive"] = "E:";
  EXPECT_EQ(reportSummary(report)["systemDisk"], nullptr);
  report.erase("systemDrive");
  report.erase("disks");
  report.erase("network");
  EXPECT_EQ(reportSummary(report).dump(),
            R"({"hostName":"pc","osName":null,"cpu":"x","observedAt":"t","ipAddresses":[],"systemDisk":null})");

  EXPECT_THROW(reportSummary(Json{{"network", Json::array({1})}}), TypeFailure);
  EXPECT_THROW(reportSummary(Json{{"network", {{{"addresses", "10.0.0.1"}}}}}), TypeFailure);
  EXPECT_THROW(reportSummary(Json{{"disks", Json::array({"C:"})}}), TypeFailure);
}

Json sampleReport() {
  return Json::parse(R"({"schemaVersion":1,"observedAt":"2026-12-19T04:00:00.000Z",
    "hostName":"Stanowisko-łódź","systemDrive":"C:\\",
    "network":[{"name":"eth","addresses":["192.168.1.5"]}],
    "disks":[{"name":"C:\\","totalBytes":100,"freeBytes":40}]})");
}

Json sampleEvent() {
  return Json::parse(R"({"eventId":"app-1-2","occurredAt":"2026-12-19T04:00:01.000Z",
    "severity":"warning","title":"Mało pamięci","message":"m",
    "details":{"kind":"memory","detection":"threshold"}})");
}

TEST(Envelope, ShapeAndHeader) {
  const Json configuration = configurationFor(spki(3072));
  const Json envelope = encryptTelemetry(sampleEvent(), configuration, "alert");
  std::vector<std::string> keys;
  for (auto it = envelope.begin(); it != envelope.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ::testing::ElementsAre("protected", "encrypted_key", "iv", "ciphertext", "tag"));
  for (const auto& [key, value] : envelope.items())
    EXPECT_EQ(value.get<std::string>().find('='), std::string::npos) << key;
  EXPECT_EQ(decode64(envelope["encrypted_key"].get<std::string>()).size(), 384u);
  EXPECT_EQ(decode64(envelope["iv"].get<std::string>()).size(), 12u);
  EXPECT_EQ(decode64(envelope["tag"].get<std::string>()).size(), 16u);
  const Bytes header = decode64(envelope["protected"].get<std::string>());
  EXPECT_EQ(std::string(header.begin(), header.end()),
            R"({"alg":"RSA-OAEP-256","enc":"A256GCM","typ":"quorvel-telemetry-v1","kid":")" +
                configuration["keyId"].get<std::string>() +
                R"(","clientId":"client-1","agentId":"agent-1","kind":"alert",)"
                R"("recordId":"app-1-2","observedAt":"2026-12-19T04:00:01.000Z","severity":"warning"})");

  const Json upload = encryptPending(sampleReport(), configuration, "information");
  EXPECT_EQ(upload.size(), 2u);
  EXPECT_EQ(upload.begin().key(), "encrypted");
  EXPECT_EQ(encryptPending(sampleEvent(), configuration, "alert").size(), 1u);
  // Every envelope checks the key again.
  EXPECT_EQ(failureOf([&] {
              encryptTelemetry(sampleEvent(), configurationFor(spki(2048)), "alert");
            }),
            "Nieobsługiwany klucz firmy.");
}

#ifndef _WIN32
// The independent check: jwcrypto with the company's private key.
class JweCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() /
           ("quorvel-jwe-" + std::to_string(::getpid()));
    const std::string cmd = "/usr/bin/python3 " QUORVEL_SOURCE_DIR "/tests/jwe/jwe_tool.py genkey " +
                            dir_.string() + " client-1 agent-1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  static Json configuration() {
    std::ifstream in(dir_ / "configuration.json");
    std::stringstream s;
    s << in.rdbuf();
    return Json::parse(s.str());
  }
  // The decrypted result, or none when jwcrypto refuses it.
  static std::optional<Json> decrypt(const Json& body) {
    const auto file = dir_ / "body.json";
    std::ofstream(file) << body.dump();
    const std::string cmd = "/usr/bin/python3 " QUORVEL_SOURCE_DIR "/tests/jwe/jwe_tool.py decrypt " +
                            (dir_ / "company.pem").string() + " " + file.string() + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    if (pclose(p) != 0) return std::nullopt;
    return Json::parse(out);
  }
  static inline std::filesystem::path dir_;
};

TEST_F(JweCheck, InformationUploadDecrypts) {
  const Json report = sampleReport();
  const Json config = configuration();
  validateCompanyConfiguration(config, kToken, std::nullopt);
  const auto result = decrypt(encryptPending(report, config, "information"));
  ASSERT_TRUE(result);
  const Json& main = (*result)["encrypted"];
  EXPECT_EQ(main["payload"], report);
  EXPECT_EQ(main["headerKeys"], Json({"alg", "enc", "typ", "kid", "clientId", "agentId", "kind",
                                      "recordId", "observedAt"}));
  EXPECT_EQ(main["header"]["kind"], "information");
  EXPECT_EQ(main["header"]["recordId"], report["observedAt"]);
  const Json& summary = (*result)["encryptedSummary"];
  EXPECT_EQ(summary["payload"], reportSummary(report));
  EXPECT_EQ(summary["header"]["kind"], "summary");
  EXPECT_EQ(summary["headerKeys"].size(), 9u);
}

TEST_F(JweCheck, AlertDecryptsAndATamperedTagFails) {
  const Json event = sampleEvent();
  Json envelope = encryptTelemetry(event, configuration(), "alert");
  const auto result = decrypt(envelope);
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["payload"], event);
  EXPECT_EQ((*result)["headerKeys"].size(), 10u);
  EXPECT_EQ((*result)["headerKeys"].back(), "severity");
  EXPECT_EQ((*result)["header"]["severity"], "warning");

  Bytes tag = decode64(envelope["tag"].get<std::string>());
  tag[0] ^= 1;
  envelope["tag"] = encode64(tag);
  EXPECT_FALSE(decrypt(envelope));
}
#else
// Under Wine the test server decrypts with jwcrypto (tests/server/run_with_server.py).
class JweServerCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("QUORVEL_TEST_SERVER");
    if (!dir) GTEST_SKIP() << "QUORVEL_TEST_SERVER not set (run under tests/server/run_with_server.py)";
    state = std::string("Z:") + dir + "/";
    std::ifstream(state + "port") >> port;
    std::ofstream(state + "routes.json", std::ios::trunc) << "{}";
  }
  Json lastRecord() {
    std::ifstream in(state + "requests.jsonl", std::ios::binary);
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty()) last = line;
    return Json::parse(last);
  }
  std::string state;
  int port = 0;
};

TEST_F(JweServerCheck, EnvelopesDecryptAtTheServer) {
  QuorvelApi api(ServerUri{"https", "localhost", port});
  const auto token = "qvagent.client-1.agent-1.secret";
  const auto config = api.request("GET", "/api/agents/encryption", {.token = token});
  ASSERT_TRUE(config);
  validateCompanyConfiguration(*config, token, std::nullopt);

  const Json report = sampleReport();
  const auto accepted = api.request("POST", "/api/agents/information",
                                    {.body = encryptPending(report, *config, "information"), .token = token});
  EXPECT_EQ(accepted, Json({{"accepted", true}}));
  Json record = lastRecord();
  EXPECT_EQ(record["decrypted"]["encrypted"]["payload"], report);
  EXPECT_EQ(record["decrypted"]["encrypted"]["headerKeys"].size(), 9u);
  EXPECT_EQ(record["decrypted"]["encryptedSummary"]["payload"], reportSummary(report));

  const Json event = sampleEvent();
  Json upload = encryptPending(event, *config, "alert");
  api.request("POST", "/api/agents/alerts", {.body = upload, .token = token});
  record = lastRecord();
  EXPECT_EQ(record["decrypted"]["encrypted"]["payload"], event);
  EXPECT_EQ(record["decrypted"]["encrypted"]["headerKeys"],
            Json({"alg", "enc", "typ", "kid", "clientId", "agentId", "kind", "recordId",
                  "observedAt", "severity"}));

  Bytes tag = decode64(upload["encrypted"]["tag"].get<std::string>());
  tag[15] ^= 0x80;
  upload["encrypted"]["tag"] = encode64(tag);
  EXPECT_THROW(api.request("POST", "/api/agents/alerts", {.body = upload, .token = token}),
               ApiException);
  EXPECT_TRUE(lastRecord().contains("decryptError"));
  api.close();
}
#endif

}  // namespace
}  // namespace quorvel
