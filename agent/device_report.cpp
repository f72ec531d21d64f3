#include "agent/device_report.h"

#include <exception>
#include <optional>
#include <thread>

#include "agent/phone_report.h"
#include "agent/windows_monitor.h"
#include "common/text.h"

namespace quorvel {
namespace {

constexpr std::size_t kMaxCpuUnits = 300;
constexpr std::size_t kMaxInterfaces = 100;
constexpr std::size_t kMaxAddresses = 30;

// Keys the report holds keep their place and take the new value; others are
// appended in the map's order.
void merge(Json& report, const Json& map) {
  for (const auto& [key, value] : map.items()) report[key] = value;
}

Json orUnavailable(const Json& inventory, const char* key) {
  const auto it = inventory.find(key);
  return it == inventory.end() || it->is_null() ? Json("unavailable") : *it;
}

Json networkSection(const std::vector<NetworkInterface>& interfaces) {
  Json network = Json::array();
  for (const auto& i : interfaces) {
    if (network.size() == kMaxInterfaces) break;
    Json addresses = Json::array();
    for (const auto& a : i.addresses) {
      if (a.loopback || a.linkLocal) continue;
      addresses.push_back(a.text.substr(0, a.text.find('%')));
    }
    // An interface that keeps no address is not listed.
    if (addresses.empty()) continue;
    if (addresses.size() > kMaxAddresses) {
      addresses.erase(addresses.begin() + kMaxAddresses, addresses.end());
    }
    network.push_back({{"name", i.name}, {"addresses", std::move(addresses)}});
  }
  return network;
}

}  // namespace

std::string reportedOsName(const std::string& productName, std::uint32_t build) {
  if (build < 22000) return productName;
  std::string out;
  for (std::size_t i = 0; i < productName.size(); ++i) {
    if (productName.compare(i, 2, "10") == 0) {
      out += "11";
      ++i;
    } else {
      out += productName[i];
    }
  }
  return out;
}

ReportSources systemReportSources() {
  ReportSources s;
  s.clock = &systemClock();
  s.device = &systemDeviceInfo();
  s.capacity = &capacityReader();
  s.inventory = [] { return collectWindowsMonitoring(); };
  return s;
}

Json collectReport() { return collectReport(systemReportSources()); }

Json collectReport(const ReportSources& sources) { return collectReport(sources, nullptr); }

namespace {

// The inventory on its own thread, joined when this goes, on every path.
class InventoryRun {
 public:
  explicit InventoryRun(const std::function<Json()>& inventory)
      : thread_([this, &inventory] {
          try {
            result_ = inventory();
          } catch (...) {
            failure_ = std::current_exception();
          }
        }) {}
  InventoryRun(const InventoryRun&) = delete;
  InventoryRun& operator=(const InventoryRun&) = delete;
  ~InventoryRun() {
    if (thread_.joinable()) thread_.join();
  }
  Json take() {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    return std::move(result_);
  }

 private:
  Json result_;
  std::exception_ptr failure_;
  std::thread thread_;  // last: starts once the fields above exist
};

}  // namespace

Json collectReport(const ReportSources& sources, const std::function<void()>& meanwhile) {
  std::optional<InventoryRun> running;
  if (meanwhile) running.emplace(sources.inventory);
  const std::string observedAt = formatIsoUtc(sources.clock->now());
  const DeviceReadings device = sources.device->readDevice();
  const std::uint64_t kilobytes = device.installedMemoryKilobytes.value_or(0);

  Json report = Json::object();
  report["schemaVersion"] = 1;
  report["observedAt"] = observedAt;
  report["hostName"] = device.computerName.value_or("");
  report["osName"] = reportedOsName(device.productName.value_or(""), device.buildNumber);
  report["osVersion"] = device.displayVersion.value_or("");
  report["osBuild"] = std::to_string(device.buildNumber);
  // Whole mebibytes, as the installed modules count.
  report["memoryBytes"] = static_cast<std::int64_t>(kilobytes / 1024 * 1048576);

  merge(report, collectCapacity(*sources.capacity));
  merge(report, collectPhone());

  if (meanwhile) meanwhile();
  const Json inventory = running ? running->take() : sources.inventory();
  if (const auto it = inventory.find("software"); it != inventory.end() && it->is_array()) {
    report["software"] = *it;
  }
  const Json softwareStatus = orUnavailable(inventory, "softwareStatus");
  report["collectionStatus"] = Json{{"software", softwareStatus}};
  if (const auto it = inventory.find("cpu"); it != inventory.end() && it->is_string()) {
    report["cpu"] = cutUtf16(it->get_ref<const std::string&>(), kMaxCpuUnits);
  }
  if (const auto it = inventory.find("architecture"); it != inventory.end() && it->is_string()) {
    report["osArchitecture"] = *it;
  }
  const auto status = inventory.find("softwareStatus");
  const bool complete = status != inventory.end() && *status == "ok";
  report["agentMonitoring"] = Json{
      {"reportIntervalMinutes", 60},
      {"eventCheckIntervalMinutes", 1},
      {"administratorEvents", orUnavailable(inventory, "administratorEvents")},
      {"applicationEvents", complete ? "snapshot" : "unavailable"},
  };

  try {
    report["network"] = networkSection(sources.device->listNetworkInterfaces());
  } catch (const NetworkListingFailure&) {
    // Only the network is left out.
  }
  return report;
}

}  // namespace quorvel
