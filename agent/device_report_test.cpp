#include "agent/device_report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>
#endif

#include "agent/phone_report.h"
#include "agent/testing/quorvel_capacity_fake.h"
#include "agent/windows_monitor.h"
#include "common/errors.h"
#include "common/text.h"
#include "tests/powershell/standin.h"

namespace quorvel {
namespace {

using testing::FakeCapacityChannel;

class FakeDevice final : public DeviceInfoProvider {
 public:
  DeviceReadings readDevice() override {
    if (failDevice) throw std::runtime_error("device readings failed");
    return readings;
  }
  std::vector<NetworkInterface> listNetworkInterfaces() override {
    if (listingFailure) throw NetworkListingFailure("no sockets", 10093);
    if (otherFailure) throw std::runtime_error("listing broke otherwise");
    return interfaces;
  }
  DeviceReadings readings;
  std::vector<NetworkInterface> interfaces;
  bool failDevice = false, listingFailure = false, otherFailure = false;
};

struct Fixture {
  FakeClock clock{1736936430123000};  // 2025-01-15T10:20:30.123Z
  FakeDevice device;
  FakeCapacityChannel channel;
  QuorvelCapacity capacity{channel};
  Json inventory = {{"softwareStatus", "ok"},
                    {"software", Json::array({{{"name", "A"}}})},
                    {"cpu", "CPU"},
                    {"architecture", "x64"},
                    {"administratorEvents", "process_tokens"}};

  Fixture() {
    device.readings.computerName = "pc.example.test";
    device.readings.productName = "Windows 10 Pro";
    device.readings.displayVersion = "22H2";
    device.readings.buildNumber = 19045;
    device.readings.installedMemoryKilobytes = 16 * 1024 * 1024 + 1023;
    device.interfaces = {{"Ethernet", {{"192.0.2.7"}}}};
  }
  ReportSources sources() {
    ReportSources s;
    s.clock = &clock;
    s.device = &device;
    s.capacity = &capacity;
    s.inventory = [this] { return inventory; };
    return s;
  }
  Json report() { return collectReport(sources()); }
};

std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

const std::vector<std::string> kHead = {"schemaVersion", "observedAt", "hostName", "osName",
                                        "osVersion",     "osBuild",    "memoryBytes"};
const std::vector<std::string> kTail = {"software", "collectionStatus", "cpu", "osArchitecture",
                                        "agentMonitoring", "network"};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b,
                              const std::vector<std::string>& c = {}) {
  a.insert(a.end(), b.begin(), b.end());
  a.insert(a.end(), c.begin(), c.end());
  return a;
}

TEST(DeviceReport, WithoutThePluginTheInstalledMemoryStandsInSeventhPlace) {
  Fixture f;
  const Json report = f.report();
  EXPECT_EQ(keys(report), join(kHead, kTail));
  EXPECT_EQ(report["schemaVersion"], 1);
  EXPECT_EQ(report["observedAt"], "2025-01-15T10:20:30.123Z");
  EXPECT_EQ(report["hostName"], "pc.example.test");
  EXPECT_EQ(report["osName"], "Windows 10 Pro");
  EXPECT_EQ(report["osVersion"], "22H2");
  EXPECT_EQ(report["osBuild"], "19045");
  // The remainder below a whole mebibyte is dropped.
  EXPECT_EQ(report["memoryBytes"], 16LL * 1024 * 1024 * 1024);
  EXPECT_EQ(f.channel.calls.at(0).first, "readCapacity");
}

TEST(DeviceReport, CapacityReadingsFollowTheirMemoryWhichReplacesTheInstalledOne) {
  Fixture f;
  f.channel.reply("readCapacity",
                  Json{{"systemDrive", "C:\\"},
                       {"disks", Json::array({{{"name", "C:\\"}, {"totalBytes", 100}, {"freeBytes", 5}}})},
                       {"freeMemoryBytes", 1000},
                       {"memoryBytes", 4000},
                       {"power", {{"batteryPercent", 55}, {"charging", true}, {"powerSaving", false}}}});
  const Json report = f.report();
  EXPECT_EQ(keys(report),
            join(kHead, {"power", "freeMemoryBytes", "disks", "systemDrive"}, kTail));
  EXPECT_EQ(report["memoryBytes"], 4000);
  EXPECT_EQ(report["freeMemoryBytes"], 1000);
  EXPECT_EQ(report["systemDrive"], "C:\\");
}

TEST(DeviceReport, NoBatteryMeansNoPower) {
  Fixture f;
  f.channel.reply("readCapacity", Json{{"memoryBytes", 4000}, {"freeMemoryBytes", 1000}});
  const Json report = f.report();
  EXPECT_EQ(keys(report), join(kHead, {"freeMemoryBytes"}, kTail));
  EXPECT_EQ(keys(report)[6], "memoryBytes");
  EXPECT_EQ(report["memoryBytes"], 4000);
}

TEST(DeviceReport, AnErrorReplyOnlyLeavesTheCapacityOutButABadReplyFails) {
  Fixture f;
  f.channel.answer("readCapacity", [](const Json&) -> Json { throw ChannelError("E", "m"); });
  EXPECT_EQ(keys(f.report()), join(kHead, kTail));
  f.channel.reply("readCapacity", Json("not a map"));
  EXPECT_THROW(f.report(), TypeFailure);
}

TEST(DeviceReport, UnreadableValuesTakeTheirDefaults) {
  Fixture f;
  f.device.readings = DeviceReadings{};
  const Json report = f.report();
  EXPECT_EQ(report["hostName"], "");
  EXPECT_EQ(report["osName"], "");
  EXPECT_EQ(report["osVersion"], "");
  EXPECT_EQ(report["osBuild"], "0");
  EXPECT_EQ(report["memoryBytes"], 0);
  EXPECT_EQ(keys(report), join(kHead, kTail));
}

TEST(DeviceReport, TheLaterSystemIsNamedFromBuild22000On) {
  const struct {
    const char* product;
    std::uint32_t build;
    const char* expected;
  } cases[] = {
      {"Windows 10 Pro", 21999, "Windows 10 Pro"},
      {"Windows 10 Pro", 22000, "Windows 11 Pro"},
      {"Windows 10 Enterprise LTSC 2010", 22621, "Windows 11 Enterprise LTSC 2011"},
      {"1010", 22000, "1111"},
      {"101", 22000, "111"},
      {"Windows Server", 26100, "Windows Server"},
  };
  for (const auto& c : cases) EXPECT_EQ(reportedOsName(c.product, c.build), c.expected) << c.product;
  Fixture f;
  f.device.readings.buildNumber = 22631;
  EXPECT_EQ(f.report()["osName"], "Windows 11 Pro");
}

TEST(DeviceReport, TakesTheInventoryAsItsRulesSay) {
  const std::string cpu300 = std::string(299, 'c') + "Z";
  const std::string surrogateAtTheEdge = std::string(299, 'c') + "\xF0\x9F\x92\xBE";
  const struct {
    const char* what;
    std::string inventory;
    std::string tail;  // the report's keys after memoryBytes, up to network
  } cases[] = {
      {"partial and empty",
       R"({"softwareStatus":"partial","software":[]})",
       R"({"software":[],"collectionStatus":{"software":"partial"},"agentMonitoring":{"reportIntervalMinutes":60,"eventCheckIntervalMinutes":1,"administratorEvents":"unavailable","applicationEvents":"unavailable"}})"},
      {"null status",
       R"({"softwareStatus":null,"administratorEvents":null})",
       R"({"collectionStatus":{"software":"unavailable"},"agentMonitoring":{"reportIntervalMinutes":60,"eventCheckIntervalMinutes":1,"administratorEvents":"unavailable","applicationEvents":"unavailable"}})"},
      {"the failure value",
       R"({"administratorEvents":"unavailable"})",
       R"({"collectionStatus":{"software":"unavailable"},"agentMonitoring":{"reportIntervalMinutes":60,"eventCheckIntervalMinutes":1,"administratorEvents":"unavailable","applicationEvents":"unavailable"}})"},
      {"ok, in the report's order whatever the inventory's",
       R"({"administratorEvents":"process_tokens","architecture":"ARM64","cpu":"Chip","softwareStatus":"ok","software":[{"name":"A","extra":1}],"other":true})",
       R"({"software":[{"name":"A","extra":1}],"collectionStatus":{"software":"ok"},"cpu":"Chip","osArchitecture":"ARM64","agentMonitoring":{"reportIntervalMinutes":60,"eventCheckIntervalMinutes":1,"administratorEvents":"process_tokens","applicationEvents":"snapshot"}})"},
      {"values of other types are left out or copied",
       R"({"softwareStatus":5,"software":{"name":"A"},"cpu":7,"architecture":64,"administratorEvents":["x"]})",
       R"({"collectionStatus":{"software":5},"agentMonitoring":{"reportIntervalMinutes":60,"eventCheckIntervalMinutes":1,"administratorEvents":["x"],"applicationEvents":"unavailable"}})"},
      {"an architecture that is a number", R"({"architecture":64,"softwareStatus":"ok"})",
       R"({"collectionStatus":{"software":"ok"},"agentMonitoring":{"reportIntervalMinutes":60,"eventCheckIntervalMinutes":1,"administratorEvents":"unavailable","applicationEvents":"snapshot"}})"},
      {"cpu of 300 units", Json{{"cpu", cpu300}}.dump(),
       Json{{"collectionStatus", {{"software", "unavailable"}}}, {"cpu", cpu300},
            {"agentMonitoring", {{"reportIntervalMinutes", 60}, {"eventCheckIntervalMinutes", 1},
                                 {"administratorEvents", "unavailable"}, {"applicationEvents", "unavailable"}}}}
           .dump()},
      {"cpu of 301 units", Json{{"cpu", cpu300 + "!"}}.dump(),
       Json{{"collectionStatus", {{"software", "unavailable"}}}, {"cpu", cpu300},
            {"agentMonitoring", {{"reportIntervalMinutes", 60}, {"eventCheckIntervalMinutes", 1},
                                 {"administratorEvents", "unavailable"}, {"applicationEvents", "unavailable"}}}}
           .dump()},
      {"a pair across the cut goes whole", Json{{"cpu", surrogateAtTheEdge}}.dump(),
       Json{{"collectionStatus", {{"software", "unavailable"}}}, {"cpu", std::string(299, 'c')},
            {"agentMonitoring", {{"reportIntervalMinutes", 60}, {"eventCheckIntervalMinutes", 1},
                                 {"administratorEvents", "unavailable"}, {"applicationEvents", "unavailable"}}}}
           .dump()},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.inventory = Json::parse(c.inventory);
    const Json report = f.report();
    Json tail = Json::object();
    bool after = false;
    for (const auto& [k, v] : report.items()) {
      if (k == "network") break;
      if (after) tail[k] = v;
      after = after || k == "memoryBytes";
    }
    EXPECT_EQ(tail.dump(), Json::parse(c.tail).dump()) << c.what;
  }
}

TEST(DeviceReport, FailuresOfTheReadingsOrTheInventoryEndTheReport) {
  {
    Fixture f;
    f.device.failDevice = true;
    EXPECT_THROW(f.report(), std::runtime_error);
  }
  {
    Fixture f;
    f.inventory = Json();
    ReportSources s = f.sources();
    s.inventory = [] () -> Json { throw FormatFailure("text before the object"); };
    EXPECT_THROW(collectReport(s), FormatFailure);
  }
  {
    Fixture f;
    f.device.otherFailure = true;
    EXPECT_THROW(f.report(), std::runtime_error);
  }
}

TEST(DeviceReport, TheInventoryRunsOnAWorkerWhileTheCallerWorks) {
  // The inventory waits until `meanwhile` has run on the calling thread:
  // without the overlap this would never end.
  Fixture f;
  std::mutex mutex;
  std::condition_variable changed;
  bool inventoryStarted = false, meanwhileRan = false;
  ReportSources s = f.sources();
  s.inventory = [&] {
    std::unique_lock lock(mutex);
    inventoryStarted = true;
    changed.notify_all();
    changed.wait(lock, [&] { return meanwhileRan; });
    return f.inventory;
  };
  const std::thread::id caller = std::this_thread::get_id();
  const Json report = collectReport(s, [&] {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return inventoryStarted; });
    meanwhileRan = true;
    changed.notify_all();
  });
  EXPECT_EQ(report, f.report()) << "the same report as without the overlap";

  // Failures: of the caller's work (first), of the inventory, of a reading;
  // the worker is joined on each path.
  struct Case {
    bool failMeanwhile, failInventory, failDevice;
    const char* expected;
  };
  for (const Case c : {Case{true, true, false, "meanwhile"}, Case{false, true, false, "inventory"},
                       Case{false, false, true, "device readings failed"}}) {
    Fixture g;
    g.device.failDevice = c.failDevice;
    std::atomic<bool> inventoryDone{false};
    ReportSources t = g.sources();
    t.inventory = [&]() -> Json {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      inventoryDone = true;
      if (c.failInventory) throw FormatFailure("inventory");
      return g.inventory;
    };
    try {
      collectReport(t, [&] {
        if (c.failMeanwhile) throw ApiException("meanwhile");
      });
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
    EXPECT_TRUE(inventoryDone) << "the worker was not joined";
  }
}

TEST(DeviceReport, ASocketErrorOfTheListingOnlyLeavesTheNetworkOut) {
  Fixture f;
  f.device.listingFailure = true;
  const Json report = f.report();
  EXPECT_FALSE(report.contains("network"));
  EXPECT_EQ(keys(report).back(), "agentMonitoring");
}

TEST(DeviceReport, ListsAtMost100InterfacesWith30AddressesWithoutZonesLoopbackOrLinkLocal) {
  Fixture f;
  f.device.interfaces.clear();
  f.device.interfaces.push_back({"Loopback Pseudo-Interface 1",
                                 {{"127.0.0.1", true, false}, {"::1", true, false}}});
  NetworkInterface many{"Wi-Fi", {}};
  for (int i = 0; i < 40; ++i) many.addresses.push_back({"10.0.0." + std::to_string(i)});
  f.device.interfaces.push_back(many);
  f.device.interfaces.push_back({"Ethernet",
                                 {{"fe80::1%12", false, true},
                                  {"169.254.3.4", false, true},
                                  {"fd00::2%3"},
                                  {"2001:db8::5"},
                                  {"192.0.2.9"}}});
  for (int i = 0; i < 120; ++i) {
    f.device.interfaces.push_back({"if" + std::to_string(i), {{"198.51.100." + std::to_string(i)}}});
  }
  const Json network = f.report()["network"];
  ASSERT_EQ(network.size(), 100u);
  EXPECT_EQ(network[0]["name"], "Wi-Fi");
  ASSERT_EQ(network[0]["addresses"].size(), 30u);
  EXPECT_EQ(network[0]["addresses"][29], "10.0.0.29");
  EXPECT_EQ(network[1].dump(),
            R"({"name":"Ethernet","addresses":["fd00::2","2001:db8::5","192.0.2.9"]})");
  EXPECT_EQ(network[99]["name"], "if97");
}

TEST(DeviceReport, AnEmptyListingGivesAnEmptyNetwork) {
  Fixture f;
  f.device.interfaces = {{"Loopback", {{"127.0.0.1", true, false}}}};
  EXPECT_EQ(f.report()["network"], Json::array());
}

#ifdef _WIN32
const char kCurrentVersion[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A DisplayVersion for the test when the system has none (Wine has none).
class DisplayVersion {
 public:
  DisplayVersion() {
    if (readMachineRegistryText(kCurrentVersion, "DisplayVersion")) return;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, toWide(kCurrentVersion).c_str(), 0, KEY_SET_VALUE,
                      &key) == ERROR_SUCCESS) {
      const wchar_t value[] = L"22H2";
      set_ = RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value), sizeof value) == ERROR_SUCCESS;
      RegCloseKey(key);
    }
  }
  ~DisplayVersion() {
    if (set_) RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, toWide(kCurrentVersion).c_str(), L"DisplayVersion");
  }

 private:
  bool set_ = false;
};

std::set<std::string> adapterInfoAddresses() {
  ULONG size = 0;
  GetAdaptersInfo(nullptr, &size);
  std::vector<unsigned char> buffer(size);
  auto* info = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  std::set<std::string> out;
  if (size == 0 || GetAdaptersInfo(info, &size) != ERROR_SUCCESS) return out;
  for (auto* a = info; a; a = a->Next) {
    for (auto* ip = &a->IpAddressList; ip; ip = ip->Next) {
      const std::string t = ip->IpAddress.String;
      if (t.empty() || t == "0.0.0.0" || t.rfind("127.", 0) == 0 || t.rfind("169.254.", 0) == 0) {
        continue;
      }
      out.insert(t);
    }
  }
  return out;
}

TEST(DeviceReportOnWindows, MatchesWhatTheSystemReports) {
  DisplayVersion displayVersion;
  testing::installStandinAt(systemPowerShellPath());
  testing::Standin standin;
  standin.answerFromFile(testing::reportFixture("inventory-answer.json"));

  const Json report = collectReport();

  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  WSACleanup();
  const std::string hostName = report["hostName"].get<std::string>();
  EXPECT_EQ(asciiLower(hostName.substr(0, std::string(host).size())), asciiLower(host))
      << hostName;

  const std::string build = readMachineRegistryText(kCurrentVersion, "CurrentBuildNumber").value();
  EXPECT_EQ(report["osBuild"], build);
  EXPECT_EQ(report["osName"],
            reportedOsName(readMachineRegistryText(kCurrentVersion, "ProductName").value(),
                           static_cast<std::uint32_t>(std::stoul(build))));
  EXPECT_EQ(report["osVersion"], readMachineRegistryText(kCurrentVersion, "DisplayVersion").value());
  EXPECT_GT(report["memoryBytes"].get<std::int64_t>(), 0);
  EXPECT_EQ(report["memoryBytes"].get<std::int64_t>() % 1048576, 0);

  // No plug-in in this process: no capacity readings.
  EXPECT_FALSE(report.contains("power"));
  EXPECT_FALSE(report.contains("disks"));
  const Json inventory = Json::parse(testing::slurp(testing::reportFixture("inventory.json")));
  EXPECT_EQ(report["software"], inventory["software"]);
  EXPECT_EQ(report["cpu"], inventory["cpu"]);
  EXPECT_EQ(report["agentMonitoring"]["administratorEvents"], "process_tokens");
  EXPECT_EQ(report["agentMonitoring"]["applicationEvents"], "snapshot");

  ASSERT_TRUE(report.contains("network"));
  std::set<std::string> listed;
  for (const auto& i : report["network"]) {
    for (const auto& a : i["addresses"]) {
      const std::string t = a.get<std::string>();
      listed.insert(t);
      EXPECT_NE(t.rfind("127.", 0), 0u) << t;
      EXPECT_NE(t, "::1");
      EXPECT_EQ(t.find('%'), std::string::npos) << t;
      EXPECT_NE(asciiLower(t).rfind("fe80:", 0), 0u) << t;
    }
  }
  const auto expected = adapterInfoAddresses();
  EXPECT_FALSE(expected.empty());
  for (const auto& t : expected) EXPECT_TRUE(listed.count(t)) << t;
  std::cout << "report: " << report.dump() << "\n";
}
#endif

}  // namespace
}  // namespace quorvel
