#include "capacity_plugin/quorvel_capacity_plugin.h"

#include "quorvel/engine/method_channel.h"

namespace quorvel_capacity {

using quorvel::engine::CodecList;
using quorvel::engine::CodecMap;
using quorvel::engine::CodecValue;
using quorvel::engine::MethodCall;
using quorvel::engine::MethodResult;

namespace {
CodecValue Int64Bits(std::uint64_t value) {
  return CodecValue::int64(static_cast<std::int64_t>(value));
}
}  // namespace

QuorvelCapacityPlugin::QuorvelCapacityPlugin(CapacitySystem& system, ProcessApi& processes)
    : system_(system), processes_(processes) {}

QuorvelCapacityPlugin::~QuorvelCapacityPlugin() = default;  // the watcher removes its hooks

CodecList EncodeEntries(const std::vector<ElevatedProcessEntry>& entries) {
  CodecList list;
  list.reserve(entries.size());
  for (const auto& e : entries) {
    list.emplace_back(CodecMap{{"identity", e.identity},
                               {"path", e.path},
                               {"startedAt", e.startedAt},
                               {"pid", CodecValue::int64(e.pid)}});
  }
  return list;
}

CodecMap EncodeCapacity(const CapacityReading& reading) {
  CodecMap map;
  if (reading.memory) {
    map.set("memoryBytes", Int64Bits(reading.memory->memoryBytes));
    map.set("freeMemoryBytes", Int64Bits(reading.memory->freeMemoryBytes));
  }
  if (reading.power) {
    CodecMap power;
    if (reading.power->batteryPercent) {
      power.set("batteryPercent", CodecValue::int32(*reading.power->batteryPercent));
    }
    power.set("charging", reading.power->charging);
    power.set("powerSaving", reading.power->powerSaving);
    map.set("power", std::move(power));
  }
  if (reading.disks) {
    CodecList disks;
    for (const auto& d : *reading.disks) {
      disks.emplace_back(CodecMap{{"name", d.name},
                                  {"totalBytes", Int64Bits(d.totalBytes)},
                                  {"freeBytes", Int64Bits(d.freeBytes)}});
    }
    map.set("disks", std::move(disks));
  }
  if (reading.systemDrive) map.set("systemDrive", *reading.systemDrive);
  return map;
}

bool StorageRequested(const CodecValue& arguments) {
  const CodecValue* include = arguments.find("includeStorage");
  return !(include && include->isBool() && !include->asBool());
}

std::vector<std::string> IdentitiesOf(const CodecValue& arguments) {
  std::vector<std::string> identities;
  if (const CodecList* list = arguments.getIf<CodecList>()) {
    for (const auto& element : *list) {
      if (const std::string* text = element.getIf<std::string>()) identities.push_back(*text);
    }
  }
  return identities;
}

void QuorvelCapacityPlugin::DispatchCapacityCall(const MethodCall& call,
                                                 std::unique_ptr<MethodResult> result) {
  const std::string& method = call.method;
  if (method == "readElevatedProcesses") {
    if (!watcher_) watcher_ = std::make_unique<ElevatedProcessWatcher>(processes_);
    const ElevatedProcessSnapshot snapshot = watcher_->TakeSnapshot();
    result->success(CodecMap{{"available", snapshot.available},
                             {"running", EncodeEntries(snapshot.running)},
                             {"captured", EncodeEntries(snapshot.captured)},
                             {"overflow", Int64Bits(watcher_->overflow())}});
  } else if (method == "ackElevatedProcesses") {
    if (watcher_) watcher_->Acknowledge(IdentitiesOf(call.arguments));
    result->success();
  } else if (method == "readCapacity") {
    result->success(EncodeCapacity(ReadCapacity(system_, StorageRequested(call.arguments))));
  } else if (method == "getPlatformVersion") {
    result->success(PlatformVersionText(system_));
  } else {
    result->notImplemented();
  }
  result.reset();
}

void RegisterCapacityChannel(quorvel::engine::PluginRegistrar& registrar, CapacitySystem& system,
                             ProcessApi& processes) {
  quorvel::engine::MethodChannel channel(registrar.messenger(), kCapacityChannel);
  auto plugin = std::make_unique<QuorvelCapacityPlugin>(system, processes);
  channel.setMethodCallHandler(
      [raw = plugin.get()](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        raw->DispatchCapacityCall(call, std::move(result));
      });
  registrar.addPlugin(std::move(plugin));
}

}  // namespace quorvel_capacity
