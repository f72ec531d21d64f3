// The plug-in behind the channel "quorvel_capacity": memory, battery, fixed
// disks and the system drive ("readCapacity"), the elevated-process watcher
// ("readElevatedProcesses", "ackElevatedProcesses") and "getPlatformVersion".
//
// Thread: the engine's main thread only (registration, every call, and the
// destruction at engine shutdown).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capacity_plugin/capacity_readings.h"
#include "capacity_plugin/elevated_process_watcher.h"
#include "quorvel/engine/codec_value.h"
#include "quorvel/engine/method_result.h"
#include "quorvel/engine/plugin_registrar.h"
#include "quorvel/engine/standard_method_codec.h"

namespace quorvel_capacity {

inline constexpr const char* kCapacityChannel = "quorvel_capacity";

class QuorvelCapacityPlugin : public quorvel::engine::Plugin {
 public:
  // The seams are the real system in the product and fake machines in tests;
  // both outlive the plug-in.
  QuorvelCapacityPlugin(CapacitySystem& system, ProcessApi& processes);
  ~QuorvelCapacityPlugin() override;

  // Answers the call exactly once; never with an error.
  void DispatchCapacityCall(const quorvel::engine::MethodCall& call,
                            std::unique_ptr<quorvel::engine::MethodResult> result);

  // Null until the first "readElevatedProcesses".
  const ElevatedProcessWatcher* watcher() const { return watcher_.get(); }

 private:
  CapacitySystem& system_;
  ProcessApi& processes_;
  std::unique_ptr<ElevatedProcessWatcher> watcher_;
};

quorvel::engine::CodecList EncodeEntries(const std::vector<ElevatedProcessEntry>& entries);
quorvel::engine::CodecMap EncodeCapacity(const CapacityReading& reading);

// Storage is read unless the argument is a map whose "includeStorage" is the bool false.
bool StorageRequested(const quorvel::engine::CodecValue& arguments);
// The text elements of a list argument, in order; anything else gives none.
std::vector<std::string> IdentitiesOf(const quorvel::engine::CodecValue& arguments);

// Creates the channel and the plug-in and hands the plug-in to the registrar.
void RegisterCapacityChannel(quorvel::engine::PluginRegistrar& registrar, CapacitySystem& system,
                             ProcessApi& processes);
#ifdef _WIN32
// The same on the real system.
void RegisterCapacityChannel(quorvel::engine::PluginRegistrar& registrar);
#endif

}  // namespace quorvel_capacity
