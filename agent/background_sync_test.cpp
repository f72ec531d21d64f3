#include "agent/background_sync.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "agent/config_record.h"
#include "agent/monitoring_store.h"
#include "agent/testing/quorvel_capacity_fake.h"
#include "common/base64.h"
#include "common/build_config.h"
#include "common/errors.h"
#include "common/testing/hostile_json.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace quorvel {
namespace {

// ---- a company configuration the envelope code accepts ----

Bytes tlv(std::uint8_t tag, const Bytes& content) {
  const std::size_t n = content.size();
  Bytes out;
  out.reserve(n + 4);
  out.push_back(tag);
  if (n >= 0x100) {
    out.push_back(0x82);
    out.push_back(static_cast<std::uint8_t>(n >> 8));
  } else if (n >= 0x80) {
    out.push_back(0x81);
  }
  out.push_back(static_cast<std::uint8_t>(n));
  for (std::uint8_t b : content) out.push_back(b);
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts)
    for (std::uint8_t b : p) out.push_back(b);
  return out;
}

// SubjectPublicKeyInfo of a 3072-bit RSA key (any odd modulus will do for
// the public operation) with exponent 65537.
Bytes companyKeyDer() {
  // A leading zero keeps the integer positive.
  Bytes modulus(385, 0x5A);
  modulus[0] = 0x00;
  modulus[1] = 0xB5;
  modulus.back() |= 1;
  const Bytes algorithm = tlv(0x30, join({tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01,
                                                     0x01, 0x01}),
                                          tlv(0x05, {})}));
  const Bytes rsa = tlv(0x30, join({tlv(0x02, modulus), tlv(0x02, {0x01, 0x00, 0x01})}));
  return tlv(0x30, join({algorithm, tlv(0x03, join({Bytes{0x00}, rsa}))}));
}

std::string sha256Hex(const Bytes& data) {
  std::uint8_t digest[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest, data.data(), data.size());
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (auto b : digest) out += {hex[b >> 4], hex[b & 15]};
  return out;
}

Json companyConfiguration(const std::string& clientId = "client-1") {
  const Bytes der = companyKeyDer();
  return Json{{"ready", true},          {"clientId", clientId},
              {"agentId", "agent-1"},   {"keyId", sha256Hex(der)},
              {"algorithm", "RSA-OAEP-256"}, {"publicKey", encode64(der)}};
}

const char kToken[] = "qvagent.client-1.agent-1.secret";
const char kServer[] = "https://monitor.test";
constexpr Micros kNow = 1736935200000000;  // 2025-01-15T10:00:00.000Z
constexpr Micros kMinute = 60000000;

// ---- fakes ----

class FakeTransport final : public HttpTransport {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  static HttpResponse json(const std::string& body) {
    HttpResponse r;
    r.status = 200;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body;
    return r;
  }

  HttpResponse send(const HttpRequest& request) override {
    std::lock_guard lock(mutex);
    const std::string path = request.url.substr(request.url.find("/api/"));
    requests.push_back({request.method, path, request.body ? Json::parse(*request.body) : Json()});
    if (auto it = handlers.find(path); it != handlers.end()) return it->second(request);
    if (path == "/api/agents/heartbeat") return json(R"({"ok":true})");
    if (path == "/api/agents/encryption") return json(companyConfiguration().dump());
    return json(R"({"accepted":true})");
  }
  void close() override {}

  struct Seen {
    std::string method, path;
    Json body;
  };
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.path);
    return out;
  }

  std::mutex mutex;
  std::map<std::string, Handler> handlers;
  std::vector<Seen> requests;
};

// Keeps every text written, in order.
class RecordingStore final : public SecureStore {
 public:
  std::optional<std::string> read(const std::string& key) override {
    if (failReads) throw FileSystemFailure("cannot read", key, 5);
    return inner.read(key);
  }
  void write(const std::string& key, const std::string& value) override {
    if (failWrites) throw FileSystemFailure("cannot write", key, 5);
    writes.push_back(Json::parse(value));
    inner.write(key, value);
  }
  void remove(const std::string& key) override { inner.remove(key); }

  MemorySecureStore inner;
  std::vector<Json> writes;
  bool failReads = false;
  bool failWrites = false;
};

class FakeTime final : public AgentTime {
 public:
  Micros now() const override { return now_; }
  void sleep(std::chrono::milliseconds d) override {
    now_ += d.count() * 1000;
    if (onSleep) onSleep();
  }
  void advance(Micros d) { now_ += d; }
  std::function<void()> onSleep;

 private:
  std::atomic<Micros> now_{kNow};
};

class FakeRunner final : public ProcessRunner {
 public:
  CapturedRun runCaptured(const std::string& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds) override {
    runs.emplace_back(program, arguments);
    if (failStart) throw ProcessStartFailure(program, 2);
    CapturedRun r;
    r.exitCode = exitCode;
    return r;
  }
  // The decoded script of each run.
  std::vector<std::string> scripts() const {
    std::vector<std::string> out;
    for (const auto& [program, arguments] : runs) {
      const Bytes bytes = decode64(arguments.back());
      std::u16string units;
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
      out.push_back(*utf16ToUtf8(units));
    }
    return out;
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> runs;
  int exitCode = 0;
  bool failStart = false;
};

Json sampleReport(const std::string& observedAt = "2025-01-15T09:59:00.000Z") {
  return Json{{"schemaVersion", 1},
              {"observedAt", observedAt},
              {"osName", "Windows 11 Pro"},
              {"osVersion", "23H2"},
              {"osBuild", "22631"},
              {"agentMonitoring", {{"administratorEvents", "process_tokens"}}}};
}

Json queuedEvent(int n) {
  return Json{{"eventId", "app-" + std::to_string(n)},
              {"occurredAt", "2025-01-15T09:00:00.000Z"},
              {"severity", "warning"},
              {"title", "t"},
              {"message", "m"},
              {"details", {{"kind", "battery"}, {"detection", "observation"}}}};
}

Json emptySnapshot() {
  return Json{{"available", true}, {"running", Json::array()}, {"captured", Json::array()}};
}

class SyncTest : public ::testing::Test {
 protected:
  SyncTest() {
    channel.reply("readElevatedProcesses", emptySnapshot());
    channel.reply("ackElevatedProcesses", nullptr);
    services.directory = [this] { return dir(); };
    services.store = &store;
    services.capacity = &capacity;
    services.collectReport = [this] {
      ++collected;
      return report;
    };
    // As the system's: the heartbeat and the configuration go out while the
    // report is being collected.
    services.collectReportWhile = [this](const std::function<void()>& meanwhile) {
      ++collected;
      meanwhile();
      return report;
    };
    services.newTransport = [this] { return transport; };
    services.time = &time;
    services.processes = &runner;
    services.powerShellPath = [] { return std::string("C:\\Windows\\System32\\powershell.exe"); };
    services.executablePath = [] { return std::string("C:\\Program Files\\quorvel\\quorvel_app.exe"); };
    services.startDetached = [this](const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const std::string& folder) {
      started.push_back({program, arguments, folder});
      if (failDetached) throw ProcessStartFailure(program, 2);
    };
  }
  std::string dir() const { return dir_.string(); }
  void seed(const Json& record) { store.inner.write("device-sync", record.dump()); }
  Json record() { return Json::parse(*store.inner.read("device-sync")); }
  Json state() { return readMonitoring(dir()); }
  Json registered(Json extra = Json::object()) {
    Json r = {{"server", kServer}, {"token", kToken}, {"enabled", true}};
    for (auto& [k, v] : extra.items()) r[k] = v;
    return r;
  }
  // A record and state after a first complete run, as automatic runs find them.
  void seedAfterFirstRun(Json extra = Json::object()) {
    Json r = registered({{"registrationId", "app-1-1"},
                         {"encryption", companyConfiguration()},
                         {"lastSuccess", formatIsoUtc(kNow - 30 * kMinute)},
                         {"lastReportAgentVersion", kAgentVersion}});
    for (auto& [k, v] : extra.items()) r[k] = v;
    seed(r);
    saveMonitoring(dir(), {{"registrationId", "app-1-1"}});
  }
  void seedQueue(int count) {
    Json s = state();
    s["queue"] = Json::array();
    for (int i = 0; i < count; ++i) s["queue"].push_back(queuedEvent(i));
    saveMonitoring(dir(), s);
  }

  testing::TempDir scratch_{"quorvel-sync-test"};
  std::filesystem::path dir_ = scratch_.location();
  RecordingStore store;
  testing::FakeCapacityChannel channel;
  QuorvelCapacity capacity{channel};
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  FakeTime time;
  FakeRunner runner;
  Json report = sampleReport();
  int collected = 0;
  struct Start {
    std::string program;
    std::vector<std::string> arguments;
    std::string folder;
  };
  std::vector<Start> started;
  bool failDetached = false;
  AgentServices services;
};

using Paths = std::vector<std::string>;
const std::string kHeartbeat = "/api/agents/heartbeat";
const std::string kEncryption = "/api/agents/encryption";
const std::string kInformation = "/api/agents/information";
const std::string kAlerts = "/api/agents/alerts";

// ---- synchronize ----

TEST_F(SyncTest, NothingToDoWithoutAnEnabledRecord) {
  const std::optional<Json> cases[] = {std::nullopt, registered({{"enabled", false}}),
                                       registered({{"enabled", "true"}}),
                                       registered({{"enabled", 1}})};
  for (const auto& stored : cases) {
    store.inner.remove("device-sync");
    if (stored) seed(*stored);
    EXPECT_TRUE(synchronize(services, false));
    EXPECT_TRUE(transport->requests.empty());
    EXPECT_TRUE(store.writes.empty());
    if (stored) {
      EXPECT_EQ(record(), *stored);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "monitoring.json"));
}

TEST_F(SyncTest, UnusableRecordOrServerFailsUnrecorded) {
  const Json cases[] = {registered({{"server", "http://monitor.test"}}),
                        registered({{"server", "https://monitor.test/path"}}),
                        registered({{"server", 5}}), registered({{"server", nullptr}})};
  for (const Json& stored : cases) {
    seed(stored);
    EXPECT_ANY_THROW(synchronize(services, false)) << stored.dump();
    EXPECT_EQ(record(), stored);
  }
  store.inner.write("device-sync", "[1]");
  EXPECT_THROW(synchronize(services, false), TypeFailure);
  store.inner.write("device-sync", "{not json");
  EXPECT_THROW(synchronize(services, false), FormatFailure);
  EXPECT_TRUE(store.writes.empty());
  EXPECT_TRUE(transport->requests.empty());
}

TEST_F(SyncTest, StoredTokenAHeaderCannotCarryFailsWithoutARequest) {
  for (const std::string tail : {"\r\nX-Injected: yes", " x", "\t", "\x7f", "\xc4\x99"}) {
    SCOPED_TRACE(tail);
    transport->requests.clear();
    seedAfterFirstRun({{"token", kToken + tail}});
    seedQueue(1);
    EXPECT_FALSE(synchronize(services, false));
    EXPECT_EQ(record()["lastError"], kGenericSyncError);
    EXPECT_THROW(checkAdministratorProcesses(services), FormatFailure);
    EXPECT_TRUE(transport->requests.empty());
    EXPECT_EQ(state()["queue"].size(), 1u);
  }
}

TEST_F(SyncTest, FirstRunWritesInOrderAndUploads) {
  seed(registered({{"lastError", "old"}, {"custom", 7}}));
  saveMonitoring(dir(), {{"registrationId", "app-other"}, {"queue", Json::array({queuedEvent(1)})}});
  EXPECT_TRUE(synchronize(services, false));

  EXPECT_EQ(transport->paths(), (Paths{kHeartbeat, kEncryption, kInformation}));
  EXPECT_EQ(transport->requests[0].body, Json({{"agentVersion", "quorvelApp/1.2.0"}}));
  // (1) registration id, (2) pending, (3) encryption, (4) envelope, (5) the end.
  ASSERT_EQ(store.writes.size(), 5u);
  const std::string id = store.writes[0]["registrationId"];
  EXPECT_EQ(id.rfind("app-", 0), 0u);
  EXPECT_FALSE(store.writes[0].contains("pending"));
  EXPECT_EQ(store.writes[1]["pending"], report);
  EXPECT_FALSE(store.writes[1].contains("encryption"));
  EXPECT_EQ(store.writes[2]["encryption"], companyConfiguration());
  EXPECT_TRUE(store.writes[2].contains("lastHeartbeat"));
  EXPECT_FALSE(store.writes[2].contains("pendingWire"));
  EXPECT_TRUE(store.writes[3]["pendingWire"]["encrypted"].is_object());
  EXPECT_TRUE(store.writes[3]["pendingWire"]["encryptedSummary"].is_object());
  EXPECT_EQ(transport->requests[2].body, store.writes[3]["pendingWire"]);

  const Json final = record();
  EXPECT_EQ(final, store.writes[4]);
  EXPECT_FALSE(final.contains("pending"));
  EXPECT_FALSE(final.contains("pendingWire"));
  EXPECT_FALSE(final.contains("lastError"));
  EXPECT_EQ(final["custom"], 7);
  EXPECT_EQ(final["lastSuccess"], "2025-01-15T10:00:00.000Z");
  EXPECT_EQ(final["lastHeartbeat"], "2025-01-15T10:00:00.000Z");
  EXPECT_EQ(final["lastReportAgentVersion"], "quorvelApp/1.2.0");

  // The other registration's state was dropped; this one starts afresh.
  const Json s = state();
  EXPECT_EQ(s["registrationId"], id);
  EXPECT_EQ(s["lastObservedAt"], report["observedAt"]);
  EXPECT_TRUE(s.value("queue", Json::array()).empty());
  EXPECT_EQ(channel.calls.at(0).first, "readElevatedProcesses");
  EXPECT_EQ(channel.calls.at(1).first, "ackElevatedProcesses");
}

TEST_F(SyncTest, ReportWithoutWorkingElevationMonitoringLeavesVersionUnset) {
  report["agentMonitoring"] = {{"administratorEvents", "unavailable"}};
  seed(registered());
  EXPECT_TRUE(synchronize(services, false));
  EXPECT_FALSE(record().contains("lastReportAgentVersion"));
}

TEST_F(SyncTest, AutomaticRunSendsReportOnlyWhenDue) {
  struct Case {
    const char* what;
    Micros lastSuccessAgo;
    Json version;
    bool due;
  } cases[] = {
      {"30 minutes", 30 * kMinute, kAgentVersion, false},
      {"60 minutes", 60 * kMinute, kAgentVersion, true},
      {"59 minutes", 59 * kMinute, kAgentVersion, false},
      {"older version", 30 * kMinute, "quorvelApp/1.1.0", true},
      {"no version", 30 * kMinute, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    transport->requests.clear();
    store.writes.clear();
    collected = 0;
    seedAfterFirstRun({{"lastSuccess", formatIsoUtc(kNow - c.lastSuccessAgo)},
                       {"lastError", "old"},
                       {"lastReportAgentVersion", c.version}});
    if (c.version.is_null()) {
      Json r = record();
      r.erase("lastReportAgentVersion");
      seed(r);
    }
    EXPECT_TRUE(synchronize(services, true));
    EXPECT_EQ(collected, 1);
    const Json final = record();
    EXPECT_FALSE(final.contains("lastError"));
    EXPECT_FALSE(final.contains("pending"));
    if (c.due) {
      EXPECT_EQ(transport->paths(), (Paths{kHeartbeat, kEncryption, kInformation}));
      EXPECT_EQ(final["lastSuccess"], formatIsoUtc(kNow));
      EXPECT_EQ(store.writes.size(), 4u);  // pending, encryption, envelope, end
    } else {
      EXPECT_EQ(transport->paths(), (Paths{kHeartbeat, kEncryption}));
      EXPECT_EQ(final["lastSuccess"], formatIsoUtc(kNow - c.lastSuccessAgo));
      EXPECT_EQ(store.writes.size(), 2u);  // encryption, end
    }
    // The report was observed either way.
    EXPECT_EQ(state()["lastObservedAt"], report["observedAt"]);
  }
}

TEST(NeedsDeviceSnapshot, PendingThenAgeOfLastSuccess) {
  struct Case {
    const char* what;
    Json record;
    bool due;
  } cases[] = {
      {"pending", {{"pending", Json::object()}, {"lastSuccess", formatIsoUtc(kNow)}}, true},
      {"pending null", {{"pending", nullptr}, {"lastSuccess", formatIsoUtc(kNow)}}, false},
      {"no success", Json::object(), true},
      {"success not a time", {{"lastSuccess", "yesterday"}}, true},
      {"success a number", {{"lastSuccess", 5}}, true},
      {"just under an hour", {{"lastSuccess", formatIsoUtc(kNow - 3599999999)}}, false},
      {"an hour", {{"lastSuccess", formatIsoUtc(kNow - 3600000000)}}, true},
      {"in the future", {{"lastSuccess", formatIsoUtc(kNow + 10 * kMinute)}}, false},
      {"with an offset", {{"lastSuccess", "2025-01-15T10:30:00+02:00"}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(needsDeviceSnapshot(c.record, kNow), c.due) << c.what;
}

TEST_F(SyncTest, UnconfirmedUploadKeepsTheEnvelopeForTheNextRun) {
  for (const char* answer : {R"({})", R"({"accepted":false})", R"({"accepted":1})",
                             R"({"accepted":"true"})"}) {
    SCOPED_TRACE(answer);
    store.inner.remove("device-sync");
    transport->requests.clear();
    store.writes.clear();
    collected = 0;
    seed(registered({{"lastError", "old"}}));
    transport->handlers[kInformation] = [&](const HttpRequest&) {
      return FakeTransport::json(answer);
    };
    EXPECT_FALSE(synchronize(services, false));
    Json after = record();
    EXPECT_EQ(after["lastError"], "old");
    EXPECT_EQ(after["pending"], report);
    ASSERT_TRUE(after["pendingWire"].is_object());
    EXPECT_EQ(store.writes.size(), 4u);  // nothing after the envelope

    // Queued events wait as well.
    seedQueue(2);
    report = sampleReport("2025-01-15T09:59:30.000Z");
    EXPECT_FALSE(synchronize(services, false));
    EXPECT_EQ(collected, 1);  // the waiting report was reused
    const auto& seen = transport->requests;
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[5].path, kInformation);
    EXPECT_EQ(seen[5].body, after["pendingWire"]);
    EXPECT_EQ(state()["queue"].size(), 2u);
    report = sampleReport();
  }
}

TEST_F(SyncTest, UploadAnswerThatIsNotAnObjectIsARecordedFailure) {
  for (const char* body : {"[]", "", "true", "not json"}) {
    SCOPED_TRACE(body);
    seed(registered());
    transport->handlers[kInformation] = [&](const HttpRequest&) {
      return FakeTransport::json(body);
    };
    EXPECT_FALSE(synchronize(services, false));
    const Json after = record();
    EXPECT_EQ(after["lastError"], kGenericSyncError);
    EXPECT_TRUE(after.contains("pending"));
    EXPECT_TRUE(after.contains("pendingWire"));
  }
}

TEST_F(SyncTest, UnreachableServerRecordsTheClientText) {
  seed(registered());
  transport->handlers[kHeartbeat] = [](const HttpRequest&) -> HttpResponse {
    throw HttpFailure(HttpFailure::Kind::Socket, "refused");
  };
  EXPECT_FALSE(synchronize(services, false));
  const Json after = record();
  EXPECT_EQ(after["lastError"], "Brak połączenia z serwerem. Spróbuj ponownie.");
  EXPECT_EQ(after["pending"], report);  // sent by a later run
  EXPECT_FALSE(after.contains("lastHeartbeat"));
  // registration id, pending, the one failure write.
  EXPECT_EQ(store.writes.size(), 3u);
}

TEST_F(SyncTest, AcceptedReportThenRefusedEvent) {
  seed(registered());
  synchronize(services, false);  // makes the registration's state
  seedQueue(2);
  Json r = record();
  r.erase("lastSuccess");
  seed(r);
  transport->requests.clear();
  transport->handlers[kAlerts] = [](const HttpRequest&) {
    return FakeTransport::json(R"({"accepted":false})");
  };
  report = sampleReport("2025-01-15T09:59:30.000Z");
  EXPECT_FALSE(synchronize(services, false));
  const Json after = record();
  EXPECT_EQ(after["lastError"], "Serwer nie potwierdził przyjęcia zdarzenia.");
  EXPECT_FALSE(after.contains("pending"));
  EXPECT_FALSE(after.contains("pendingWire"));
  EXPECT_EQ(after["lastSuccess"], formatIsoUtc(kNow));
  EXPECT_EQ(transport->paths(), (Paths{kHeartbeat, kEncryption, kInformation, kAlerts}));
  const Json queue = state()["queue"];
  ASSERT_EQ(queue.size(), 2u);
  ASSERT_EQ(queue[0].size(), 1u);
  EXPECT_TRUE(queue[0]["encrypted"].is_object());
  EXPECT_EQ(transport->requests[3].body, queue[0]);
  EXPECT_EQ(queue[1], queuedEvent(1));

  // The retry sends the stored envelope unchanged.
  transport->handlers.erase(kAlerts);
  transport->requests.clear();
  EXPECT_TRUE(synchronize(services, true));
  EXPECT_EQ(transport->requests.at(2).body, queue[0]);
  EXPECT_TRUE(state()["queue"].empty());
}

TEST_F(SyncTest, FlushStopsAfterOneHundredEvents) {
  seedAfterFirstRun();
  seedQueue(150);
  EXPECT_TRUE(synchronize(services, true));
  const auto paths = transport->paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), kAlerts), 100);
  const Json queue = state()["queue"];
  ASSERT_EQ(queue.size(), 50u);
  EXPECT_EQ(queue[0], queuedEvent(100));  // oldest first; the rest untouched
}

TEST_F(SyncTest, FlushStartsNoUploadAfterTwentySeconds) {
  seedAfterFirstRun();
  seedQueue(10);
  transport->handlers[kAlerts] = [this](const HttpRequest&) {
    time.advance(7000000);
    return FakeTransport::json(R"({"accepted":true})");
  };
  EXPECT_TRUE(synchronize(services, true));
  // Uploads begin at 0, 7 and 14 seconds; at 21 the flush stops.
  EXPECT_EQ(state()["queue"].size(), 7u);
}

TEST_F(SyncTest, RefusedCompanyConfigurationKeepsThePinnedOne) {
  seedAfterFirstRun({{"lastSuccess", formatIsoUtc(kNow - 2 * 60 * kMinute)}});
  seedQueue(3);
  const Json pinned = record()["encryption"];
  transport->handlers[kEncryption] = [](const HttpRequest&) {
    return FakeTransport::json(companyConfiguration("client-2").dump());
  };
  EXPECT_FALSE(synchronize(services, true));
  const Json after = record();
  EXPECT_EQ(after["lastError"], "Klucz nie pasuje do rejestracji agenta.");
  EXPECT_EQ(after["encryption"], pinned);
  EXPECT_EQ(after["lastHeartbeat"], formatIsoUtc(kNow));
  EXPECT_TRUE(after.contains("pending"));
  EXPECT_FALSE(after.contains("pendingWire"));
  EXPECT_EQ(transport->paths(), (Paths{kHeartbeat, kEncryption}));
  EXPECT_EQ(state()["queue"].size(), 3u);
}

TEST_F(SyncTest, ConfigurationAnswerThatIsNotAnObject) {
  seedAfterFirstRun();
  transport->handlers[kEncryption] = [](const HttpRequest&) { return FakeTransport::json("[]"); };
  EXPECT_FALSE(synchronize(services, true));
  EXPECT_EQ(record()["lastError"], kGenericSyncError);
}

// Outside text that cannot be decoded, nested far too deep or holding a number
// out of range, has the consequence of any undecodable text of its kind.
TEST_F(SyncTest, UndecodableInputHasTheConsequenceOfItsKind) {
  const std::string deep = testing::nestedArrays(testing::kHostileDepth);
  const std::string huge = testing::kHugeNumber;
  // Texts of objects still open for a last member.
  std::string configuration = companyConfiguration().dump();
  configuration.pop_back();
  std::string stored = registered().dump();
  stored.pop_back();
  enum Source { Heartbeat, Encryption, Monitoring, Record };
  const struct {
    const char* what;
    Source source;
    std::string text;
  } cases[] = {
      {"heartbeat answer, nested", Heartbeat, R"({"ok":)" + deep + "}"},
      {"heartbeat answer, out of range", Heartbeat, R"({"ok":)" + huge + "}"},
      {"configuration, nested", Encryption, configuration + R"(,"x":)" + deep + "}"},
      {"configuration, out of range", Encryption, configuration + R"(,"x":)" + huge + "}"},
      {"monitoring.json, nested", Monitoring, R"({"registrationId":"app-1-1","x":)" + deep + "}"},
      {"monitoring.json, out of range", Monitoring,
       R"({"registrationId":"app-1-1","x":)" + huge + "}"},
      {"record, nested", Record, stored + R"(,"x":)" + deep + "}"},
      {"record, out of range", Record, stored + R"(,"x":)" + huge + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    transport->handlers.clear();
    transport->requests.clear();
    seedAfterFirstRun({{"lastSuccess", formatIsoUtc(kNow - 2 * 60 * kMinute)}});
    seedQueue(1);
    const Json before = record();
    const std::string hostile = c.text;
    switch (c.source) {
      case Heartbeat:
      case Encryption:
        transport->handlers[c.source == Heartbeat ? kHeartbeat : kEncryption] =
            [hostile](const HttpRequest&) { return FakeTransport::json(hostile); };
        break;
      case Monitoring:
        writeFileFlushed((dir_ / "monitoring.json").string(), hostile);
        break;
      case Record:
        store.inner.write("device-sync", hostile);
        break;
    }
    switch (c.source) {
      case Heartbeat:  // the body is not used: none is as good as any
        EXPECT_TRUE(synchronize(services, true));
        EXPECT_FALSE(record().contains("lastError"));
        EXPECT_EQ(transport->paths(), (Paths{kHeartbeat, kEncryption, kInformation, kAlerts}));
        break;
      case Encryption:  // none where an object is needed
        EXPECT_FALSE(synchronize(services, true));
        EXPECT_EQ(record()["lastError"], kGenericSyncError);
        EXPECT_EQ(record()["encryption"], before["encryption"]);
        EXPECT_EQ(transport->paths(), (Paths{kHeartbeat, kEncryption}));
        EXPECT_EQ(state()["queue"].size(), 1u);
        break;
      case Monitoring:  // a state that cannot be read, recorded; the file stays
        EXPECT_FALSE(synchronize(services, true));
        EXPECT_EQ(record()["lastError"], kGenericSyncError);
        EXPECT_TRUE(transport->requests.empty());
        EXPECT_THROW(checkAdministratorProcesses(services), FormatFailure);
        EXPECT_EQ(readFileIfExists((dir_ / "monitoring.json").string()), hostile);
        break;
      case Record:  // a record that cannot be read: nothing recorded, the agent ends failing
        store.writes.clear();
        EXPECT_THROW(synchronize(services, true), FormatFailure);
        EXPECT_THROW(checkAdministratorProcesses(services), FormatFailure);
        EXPECT_THROW(runWindowsAgent(services, AgentSteps{[] { return true; }, {}}),
                     FormatFailure);
        EXPECT_TRUE(store.writes.empty());
        EXPECT_EQ(*store.inner.read("device-sync"), hostile);
        EXPECT_TRUE(transport->requests.empty());
        break;
    }
    // Every path released its locks.
    EXPECT_NO_THROW(lockSync(dir()));
    EXPECT_NO_THROW(tryLockAgent(dir()));
  }
}

// A value at the bound is accepted and stored a level down: the record that
// holds it still reads.
TEST_F(SyncTest, ConfigurationAtTheBoundIsKeptAndItsRecordStillReads) {
  seedAfterFirstRun();
  std::string configuration = companyConfiguration().dump();
  configuration.pop_back();
  const std::string answer =
      configuration + R"(,"x":)" + testing::nestedArrays(kMaxJsonDepth - 1) + "}";
  transport->handlers[kEncryption] = [answer](const HttpRequest&) {
    return FakeTransport::json(answer);
  };
  EXPECT_TRUE(synchronize(services, true));
  EXPECT_TRUE(record()["encryption"].contains("x"));
  EXPECT_TRUE(synchronize(services, true));
  EXPECT_NO_THROW(checkAdministratorProcesses(services));
  EXPECT_FALSE(record().contains("lastError"));
}

TEST_F(SyncTest, FullQueueDropsTheObservationAndGoesOn) {
  seedAfterFirstRun();
  Json s = state();
  s["lastObservedAt"] = "2025-01-15T09:00:00.000Z";
  s["baseline"] = {{"os", "Windows 10 Pro|22H2|19045"}};
  s["queue"] = Json::array();
  for (int i = 0; i < 2000; ++i) s["queue"].push_back(queuedEvent(i));
  saveMonitoring(dir(), s);
  // The run goes on to the flush, whose first upload is refused (so the
  // test does not rewrite a 2000-entry state 200 times).
  transport->handlers[kAlerts] = [](const HttpRequest&) { return FakeTransport::json("{}"); };
  EXPECT_FALSE(synchronize(services, true));
  EXPECT_EQ(transport->paths(), (Paths{kHeartbeat, kEncryption, kAlerts}));
  EXPECT_EQ(record()["lastError"], kEventNotAcceptedError);
  const Json after = state();
  EXPECT_EQ(after["lastObservedAt"], "2025-01-15T09:00:00.000Z");
  EXPECT_EQ(after["baseline"], s["baseline"]);
  ASSERT_EQ(after["queue"].size(), 2000u);
  EXPECT_TRUE(after["queue"][0].contains("encrypted"));
  EXPECT_EQ(after["queue"][1999], queuedEvent(1999));
}

TEST_F(SyncTest, ReportObservedOnceWhileItWaits) {
  seedAfterFirstRun();
  Json s = state();
  s["lastObservedAt"] = "2025-01-15T09:00:00.000Z";
  s["baseline"] = {{"os", "Windows 10 Pro|22H2|19045"}};
  saveMonitoring(dir(), s);
  Json r = record();
  r["pending"] = report;
  seed(r);
  transport->handlers[kInformation] = [](const HttpRequest&) { return FakeTransport::json("{}"); };
  EXPECT_FALSE(synchronize(services, true));
  EXPECT_EQ(state()["queue"].size(), 1u);  // the system update
  EXPECT_FALSE(synchronize(services, true));
  EXPECT_EQ(state()["queue"].size(), 1u);
  EXPECT_EQ(collected, 0);
}

TEST_F(SyncTest, ElevatedProcessChannelFailures) {
  // readElevatedProcesses: recorded, before the state is saved and before any request.
  seed(registered());
  channel.answer("readElevatedProcesses", [](const Json&) -> Json {
    throw ChannelError("unavailable", "no watcher");
  });
  EXPECT_FALSE(synchronize(services, false));
  Json after = record();
  EXPECT_EQ(after["lastError"], kGenericSyncError);
  EXPECT_TRUE(after.contains("registrationId"));
  EXPECT_FALSE(after.contains("pending"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "monitoring.json"));
  EXPECT_TRUE(transport->requests.empty());

  // ackElevatedProcesses: after the state was saved. The heartbeat and the
  // configuration overlap the report's collection, so they have gone out,
  // but nothing of theirs is recorded and nothing is uploaded.
  channel.reply("readElevatedProcesses", emptySnapshot());
  channel.answer("ackElevatedProcesses", [](const Json&) -> Json { throw MissingPlugin("x"); });
  EXPECT_FALSE(synchronize(services, false));
  EXPECT_EQ(state()["registrationId"], after["registrationId"]);
  EXPECT_EQ(transport->paths(), (Paths{kHeartbeat, kEncryption}));
  EXPECT_EQ(record()["lastError"], kGenericSyncError);
  EXPECT_FALSE(record().contains("lastHeartbeat"));
  EXPECT_FALSE(record().contains("encryption"));
}

TEST_F(SyncTest, FailingFailureWriteIsThrown) {
  seed(registered({{"registrationId", "app-1-1"}}));
  transport->handlers[kHeartbeat] = [](const HttpRequest&) -> HttpResponse {
    throw HttpFailure(HttpFailure::Kind::Socket, "refused");
  };
  store.failWrites = true;
  EXPECT_THROW(synchronize(services, false), FileSystemFailure);
}

TEST_F(SyncTest, TokenThatIsNotATextIsRecorded) {
  seed(registered({{"token", 12}}));
  EXPECT_FALSE(synchronize(services, false));
  EXPECT_EQ(record()["lastError"], kGenericSyncError);
  EXPECT_TRUE(transport->requests.empty());
}

// ---- the agent loop ----

class AgentLoopTest : public SyncTest {
 protected:
  // Runs the loop; the record is deleted once `passes` checks have run.
  void run(int passes) {
    steps.check = [this, passes] {
      checkTimes.push_back(time.now());
      if (static_cast<int>(checkTimes.size()) >= passes) store.inner.remove("device-sync");
      if (failCheck) throw Failure("check");
    };
    runWindowsAgent(services, steps);
  }
  AgentSteps steps{[this] {
                     syncTimes.push_back(time.now());
                     time.advance(syncDuration);
                     if (failingSyncs > 0) {
                       --failingSyncs;
                       throw Failure("sync");
                     }
                     return true;
                   },
                   {}};
  std::vector<Micros> syncTimes, checkTimes;
  Micros syncDuration = 5000000;
  int failingSyncs = 0;
  bool failCheck = false;
};

TEST_F(AgentLoopTest, SynchronisesAtOnceThenMoreThanSixtySecondsAfterReturn) {
  seed(registered());
  run(40);
  // Passes every 2 s; the first sync returns at +5 s, so the next is due
  // strictly after +65 s: the pass at +67 s.
  ASSERT_EQ(syncTimes.size(), 2u);
  EXPECT_EQ(syncTimes[0], kNow);
  EXPECT_EQ(syncTimes[1], kNow + 67000000);
  EXPECT_EQ(checkTimes.size(), 40u);
  EXPECT_EQ(checkTimes[1] - checkTimes[0], 2000000);
}

TEST_F(AgentLoopTest, ExactlySixtySecondsIsNotEnough) {
  seed(registered());
  syncDuration = 0;
  run(32);
  ASSERT_EQ(syncTimes.size(), 2u);
  EXPECT_EQ(syncTimes[1], kNow + 62000000);
}

TEST_F(AgentLoopTest, FailingSyncIsRetriedEveryPassAndSkipsTheCheck) {
  seed(registered());
  failingSyncs = 3;
  syncDuration = 0;
  run(2);
  ASSERT_EQ(syncTimes.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(syncTimes[i], kNow + i * 2000000);
  ASSERT_EQ(checkTimes.size(), 2u);
  EXPECT_EQ(checkTimes[0], kNow + 6000000);
}

TEST_F(AgentLoopTest, FailingCheckIsDropped) {
  seed(registered());
  failCheck = true;
  run(5);
  EXPECT_EQ(checkTimes.size(), 5u);
}

TEST_F(AgentLoopTest, EndsWhenTheRecordIsGoneOrDisabled) {
  for (const char* change : {"delete", "disable", "damage"}) {
    SCOPED_TRACE(change);
    seed(registered());
    int passes = 0;
    steps.check = [&] {
      if (++passes == 3) {
        if (std::string(change) == "delete") store.inner.remove("device-sync");
        if (std::string(change) == "disable") seed(registered({{"enabled", false}}));
        if (std::string(change) == "damage") store.inner.write("device-sync", "{oops");
      }
    };
    if (std::string(change) == "damage") {
      EXPECT_THROW(runWindowsAgent(services, steps), FormatFailure);
    } else {
      runWindowsAgent(services, steps);
    }
    EXPECT_EQ(passes, 3);
  }
  // The lock was released every time.
  EXPECT_NO_THROW(tryLockAgent(dir()));
}

TEST_F(AgentLoopTest, StoreThatCannotBeReadEndsTheAgentWithAFailure) {
  seed(registered());
  store.failReads = true;
  EXPECT_THROW(runWindowsAgent(services, steps), FileSystemFailure);
  EXPECT_TRUE(syncTimes.empty());
}

TEST_F(AgentLoopTest, SecondAgentEndsAtOnceWithoutReading) {
  seed(registered());
  FileLock first = tryLockAgent(dir());
  store.failReads = true;
  EXPECT_NO_THROW(runWindowsAgent(services, steps));
  EXPECT_TRUE(syncTimes.empty());
}

TEST_F(AgentLoopTest, AgentLockThatCannotBeOpenedFails) {
  std::ofstream(dir_ / "file") << "x";
  services.directory = [this] { return (dir_ / "file").string(); };
  EXPECT_THROW(runWindowsAgent(services, steps), FileSystemFailure);
}

TEST_F(AgentLoopTest, RealStepsEndToEnd) {
  // A stored server that is not an HTTPS origin fails every sync; the
  // agent keeps running until the record is removed.
  seed(registered({{"server", "http://monitor.test"}}));
  int passes = 0;
  time.onSleep = [&] {
    if (++passes == 3) store.inner.remove("device-sync");
  };
  runWindowsAgent(services);
  EXPECT_EQ(passes, 3);
  EXPECT_TRUE(transport->requests.empty());
}

// ---- the elevated-process check ----

TEST_F(SyncTest, CheckDoesNothingBeforeTheRegistrationsFirstSync) {
  for (int variant = 0; variant < 4; ++variant) {
    std::filesystem::remove(dir_ / "monitoring.json");
    store.inner.remove("device-sync");
    if (variant == 0) seed(registered());                                       // no id
    if (variant == 1) seed(registered({{"registrationId", "app-1-1"}}));        // no state
    if (variant == 2) {
      seed(registered({{"registrationId", "app-1-1"}}));
      saveMonitoring(dir(), {{"registrationId", "app-2-2"}});
    }
    if (variant == 3) seed(registered({{"registrationId", "app-1-1"}, {"enabled", false}}));
    checkAdministratorProcesses(services);
    EXPECT_TRUE(channel.calls.empty()) << variant;
  }
  store.inner.remove("device-sync");
  EXPECT_NO_THROW(checkAdministratorProcesses(services));
}

TEST_F(SyncTest, CheckRecordsAndSendsOnlyWithACompanyKey) {
  seedAfterFirstRun();
  Json r = record();
  r.erase("encryption");
  seed(r);
  const Json captured = {{"identity", "windows-token-40-133800000000000000"},
                         {"path", "C:\\Tools\\admin.exe"},
                         {"startedAt", "2025-01-15T08:00:00.123Z"},
                         {"pid", 40}};
  // The first snapshot only records what runs; the second captures a start.
  channel.reply("readElevatedProcesses", emptySnapshot());
  checkAdministratorProcesses(services);
  Json snap = emptySnapshot();
  snap["captured"].push_back(captured);
  channel.reply("readElevatedProcesses", snap);
  checkAdministratorProcesses(services);
  ASSERT_EQ(state()["queue"].size(), 1u);
  EXPECT_EQ(channel.calls.back().first, "ackElevatedProcesses");
  EXPECT_EQ(channel.calls.back().second, Json::array({captured["identity"]}));
  EXPECT_TRUE(transport->requests.empty());  // no company key yet
  EXPECT_EQ(store.writes.size(), 0u);

  r["encryption"] = companyConfiguration();
  seed(r);
  channel.reply("readElevatedProcesses", emptySnapshot());
  checkAdministratorProcesses(services);
  EXPECT_EQ(transport->paths(), (Paths{kAlerts}));
  EXPECT_TRUE(state()["queue"].empty());
  EXPECT_EQ(record(), r);  // never written
}

TEST_F(SyncTest, CheckFailuresPassOn) {
  seedAfterFirstRun();
  seedQueue(1);
  transport->handlers[kAlerts] = [](const HttpRequest&) { return FakeTransport::json("{}"); };
  EXPECT_THROW(checkAdministratorProcesses(services), ApiException);
  EXPECT_EQ(state()["queue"].size(), 1u);
  Json r = record();
  r["server"] = "http://monitor.test";
  seed(r);
  EXPECT_THROW(checkAdministratorProcesses(services), ApiException);
  EXPECT_FALSE(record().contains("lastError"));
  // The lock was released on each path.
  EXPECT_NO_THROW(lockSync(dir()));
}

TEST_F(SyncTest, KeptStateIsNotRewrittenUnchangedAndIsReadAgainAfterAReplacement) {
  services.monitoring = std::make_shared<MonitoringCache>();
  seedAfterFirstRun();
  Json r = record();
  r.erase("encryption");  // queued events stay queued
  seed(r);
  const std::string file = (dir_ / "monitoring.json").string();
  const Json first = {{"identity", "windows-token-40-133800000000000000"},
                      {"path", "C:\\Tools\\admin.exe"},
                      {"startedAt", "2025-01-15T08:00:00.123Z"},
                      {"pid", 40}};
  Json running = emptySnapshot();
  running["running"].push_back(first);
  channel.reply("readElevatedProcesses", running);

  checkAdministratorProcesses(services);  // first observation: written
  const std::optional<FileStamp> observed = fileStamp(file);
  ASSERT_TRUE(observed);
  for (int pass = 0; pass < 3; ++pass) checkAdministratorProcesses(services);
  EXPECT_EQ(fileStamp(file), observed) << "a pass that changed nothing rewrote the state";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "monitoring.json.tmp"));

  // Another process replaces the file: the next pass works on its content.
  Json replaced = state();
  replaced["queue"] = Json::array({queuedEvent(7)});
  replaced["writtenElsewhere"] = true;
  saveMonitoring(dir(), replaced);
  Json second = first;
  second["identity"] = "windows-token-41-133800000000000000";
  second["pid"] = 41;
  running["running"].push_back(second);
  channel.reply("readElevatedProcesses", running);
  checkAdministratorProcesses(services);
  const Json after = state();
  EXPECT_EQ(after["writtenElsewhere"], true);
  ASSERT_EQ(after["queue"].size(), 2u);  // the other process's event, then the new one
  EXPECT_EQ(after["queue"][0], queuedEvent(7));
  EXPECT_EQ(after["queue"][1]["eventId"], second["identity"]);
  // Bytes as the plain save writes them.
  EXPECT_EQ(*readFileIfExists(file), encodeJson(after));
}

// ---- scheduling ----

TEST(Scheduling, RegistrationScriptQuotesPaths) {
  const std::string exe = "C:\\Users\\O'Brien\\quorvel app\\quorvel_app.exe";
  EXPECT_EQ(folderOf(exe), "C:\\Users\\O'Brien\\quorvel app");
  EXPECT_EQ(powerShellQuoted("a'b''c"), "'a''b''''c'");
  const std::string expected =
      "$ErrorActionPreference = 'Stop'\n"
      "$action = New-ScheduledTaskAction -Execute 'C:\\Users\\O''Brien\\quorvel "
      "app\\quorvel_app.exe' -Argument '--background-agent' -WorkingDirectory "
      "'C:\\Users\\O''Brien\\quorvel app'\n"
      "$trigger = New-ScheduledTaskTrigger -Once -At (Get-Date).AddMinutes(1) -RepetitionInterval "
      "(New-TimeSpan -Minutes 15)\n"
      "$logon = New-ScheduledTaskTrigger -AtLogOn -User "
      "([System.Security.Principal.WindowsIdentity]::GetCurrent().Name)\n"
      "$settings = New-ScheduledTaskSettingsSet -StartWhenAvailable -AllowStartIfOnBatteries "
      "-DontStopIfGoingOnBatteries -MultipleInstances IgnoreNew -ExecutionTimeLimit "
      "([TimeSpan]::Zero) -RestartCount 3 -RestartInterval (New-TimeSpan -Minutes 1)\n"
      "Register-ScheduledTask -TaskName 'quorvelApp-DeviceSync' -Action $action -Trigger "
      "@($trigger, $logon) -Settings $settings -Description 'Synchronizacja informacji urządzenia "
      "z quorvel' -Force | Out-Null\n";
  EXPECT_EQ(registrationScript(exe, folderOf(exe)), expected);
}

// Length of the single quote that PowerShell sees at `i` (U+0027, or U+2018 to
// U+201B in UTF-8), or 0.
std::size_t singleQuoteAt(const std::string& s, std::size_t i) {
  if (i < s.size() && s[i] == '\'') return 1;
  if (s.compare(i, 2, "\xE2\x80") == 0 && i + 2 < s.size() &&
      static_cast<unsigned char>(s[i + 2]) >= 0x98 && static_cast<unsigned char>(s[i + 2]) <= 0x9B)
    return 3;
  return 0;
}

// Reads a single-quoted string at `at` the way PowerShell's parser does: any of
// the five quotes opens and closes it, and a quote followed by another stands
// for the second one. Moves `at` past the closing quote; nothing when unclosed.
std::optional<std::string> readSingleQuoted(const std::string& s, std::size_t& at) {
  std::size_t i = at;
  std::size_t n = singleQuoteAt(s, i);
  if (n == 0) return std::nullopt;
  i += n;
  std::string text;
  while (i < s.size()) {
    n = singleQuoteAt(s, i);
    if (n == 0) {
      text += s[i++];
      continue;
    }
    const std::size_t next = singleQuoteAt(s, i + n);
    if (next == 0) {
      at = i + n;
      return text;
    }
    text += s.substr(i + n, next);
    i += n + next;
  }
  return std::nullopt;
}

TEST(Scheduling, EveryKindOfSingleQuoteStaysInsideItsString) {
  EXPECT_EQ(powerShellQuoted("a'b\u2018c\u2019d\u201Ae\u201Bf"),
            "'a''b\u2018\u2018c\u2019\u2019d\u201A\u201Ae\u201B\u201Bf'");
  // Double quotes, dashes and other punctuation of the same block are left alone.
  EXPECT_EQ(powerShellQuoted("\u201C\u201D\u2014\u2026\u2039"), "'\u201C\u201D\u2014\u2026\u2039'");

  const char* const executables[] = {
      "C:\\x\u2019; Start-Process calc; \u2018\\quorvel_app.exe",
      "C:\\Users\\O\u2019Brien\\AppData\\Local\\quorvel\\quorvel_app.exe",
      "C:\\a\u201A; calc; \u201B\\b'\u2018\\quorvel_app.exe",
      "C:\\Users\\O'Brien\\quorvel app\\quorvel_app.exe",
      "C:\\end\u2019\\quorvel_app.exe\u2019",
  };
  const std::string before = "$action = New-ScheduledTaskAction -Execute ";
  const std::string between = " -Argument '--background-agent' -WorkingDirectory ";
  for (const std::string exe : executables) {
    const std::string script = registrationScript(exe, folderOf(exe));
    const std::size_t line = script.find('\n') + 1;
    const std::string action = script.substr(line, script.find('\n', line) - line);
    ASSERT_EQ(action.rfind(before, 0), 0u) << exe;
    std::size_t at = before.size();
    EXPECT_EQ(readSingleQuoted(action, at), exe);
    ASSERT_EQ(action.compare(at, between.size(), between), 0) << action;
    at += between.size();
    EXPECT_EQ(readSingleQuoted(action, at), folderOf(exe));
    EXPECT_EQ(at, action.size()) << action;
  }
}

TEST(Scheduling, CommandIsUtf16LittleEndianInBase64) {
  const Bytes bytes = decode64(encodePowerShellCommand("aą\n"));
  EXPECT_EQ(bytes, (Bytes{'a', 0, 0x05, 0x01, '\n', 0}));
  EXPECT_EQ(encodePowerShellCommand("a"), "YQA=");
}

TEST_F(SyncTest, WindowsScheduleRunsPowerShellWithSixArguments) {
  windowsSchedule(services, true);
  windowsSchedule(services, false);
  ASSERT_EQ(runner.runs.size(), 2u);
  EXPECT_EQ(runner.runs[0].first, "C:\\Windows\\System32\\powershell.exe");
  const std::vector<std::string> head = {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                                         "-EncodedCommand"};
  for (const auto& run : runner.runs) {
    ASSERT_EQ(run.second.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(run.second.begin(), run.second.begin() + 5), head);
  }
  const auto scripts = runner.scripts();
  EXPECT_EQ(scripts[0], registrationScript("C:\\Program Files\\quorvel\\quorvel_app.exe",
                                           "C:\\Program Files\\quorvel"));
  EXPECT_EQ(std::count(scripts[0].begin(), scripts[0].end(), '\n'), 6);
  EXPECT_EQ(scripts[0].find('\r'), std::string::npos);
  EXPECT_EQ(scripts[1], removalScript());
  EXPECT_EQ(scripts[1].find('\n'), std::string::npos);

  runner.exitCode = 1;
  EXPECT_NO_THROW(windowsSchedule(services, false));
  try {
    windowsSchedule(services, true);
    ADD_FAILURE();
  } catch (const ApiException& e) {
    EXPECT_EQ(e.userMessage, kTaskCreationError);
  }
  runner.failStart = true;
  EXPECT_THROW(windowsSchedule(services, false), ProcessStartFailure);
  EXPECT_THROW(windowsSchedule(services, true), ProcessStartFailure);
}

TEST_F(SyncTest, ConfigureBackgroundKeepsOrDropsTheRecord) {
  const Json full = registered({{"registrationId", "app-1-1"}, {"pending", report},
                                {"lastSuccess", "x"}, {"encryption", companyConfiguration()},
                                {"lastError", "e"}, {"custom", 1}, {"enabled", false}});
  seed(full);
  configureBackground(services, serverUri(kServer), kToken);
  Json expected = full;
  expected["enabled"] = true;
  EXPECT_EQ(record(), expected);
  EXPECT_EQ(record().dump(), expected.dump());  // members keep their places
  // Registered directly, then through startWindowsAgent; the agent started once.
  EXPECT_EQ(runner.runs.size(), 2u);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "C:\\Program Files\\quorvel\\quorvel_app.exe");
  EXPECT_EQ(started[0].arguments, std::vector<std::string>{"--background-agent"});
  EXPECT_EQ(started[0].folder, "C:\\Program Files\\quorvel");

  configureBackground(services, serverUri(kServer), "qvagent.client-1.agent-1.other");
  EXPECT_EQ(record().dump(),
            Json({{"server", kServer}, {"token", "qvagent.client-1.agent-1.other"}, {"enabled", true}})
                .dump());
  store.inner.remove("device-sync");
  configureBackground(services, serverUri("https://other.test:8443/"), kToken);
  EXPECT_EQ(record().dump(),
            Json({{"server", "https://other.test:8443"}, {"token", kToken}, {"enabled", true}}).dump());
}

TEST_F(SyncTest, ConfigureBackgroundMarksAFailedSetUp) {
  struct Case {
    const char* what;
    int exitCode;
    bool failStart, failDetached;
  } cases[] = {{"script fails", 1, false, false},
               {"no powershell", 0, true, false},
               {"agent does not start", 0, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    runner.exitCode = c.exitCode;
    runner.failStart = c.failStart;
    failDetached = c.failDetached;
    store.inner.remove("device-sync");
    EXPECT_ANY_THROW(configureBackground(services, serverUri(kServer), kToken));
    EXPECT_EQ(record(), Json({{"server", kServer},
                              {"token", kToken},
                              {"enabled", false},
                              {"lastError", kBackgroundStartError}}));
    EXPECT_NO_THROW(lockSync(dir()));
  }
  store.inner.write("device-sync", "[]");
  store.writes.clear();
  EXPECT_THROW(configureBackground(services, serverUri(kServer), kToken), TypeFailure);
  EXPECT_TRUE(store.writes.empty());
}

TEST_F(SyncTest, StartWindowsAgentOnlyForAnEnabledRecord) {
  startWindowsAgent(services);
  seed(registered({{"enabled", false}}));
  startWindowsAgent(services);
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_TRUE(started.empty());

  seed(registered());
  runner.exitCode = 1;  // a failing registration is ignored
  startWindowsAgent(services);
  EXPECT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(started.size(), 1u);
  failDetached = true;
  EXPECT_THROW(startWindowsAgent(services), ProcessStartFailure);
}

TEST_F(SyncTest, DisableBackgroundDeletesThenRemovesTheTask) {
  disableBackground(services);  // without a record
  seed(registered());
  saveMonitoring(dir(), {{"registrationId", "app-1-1"}});
  disableBackground(services);
  EXPECT_FALSE(store.inner.read("device-sync"));
  EXPECT_EQ(runner.scripts(), (std::vector<std::string>{removalScript(), removalScript()}));
  EXPECT_EQ(state()["registrationId"], "app-1-1");  // left alone
}

}  // namespace
}  // namespace quorvel
