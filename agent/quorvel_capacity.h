// The application's client of the capacity channel "quorvel_capacity": memory,
// battery and disk readings, and the elevated-process snapshot of the plug-in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/json.h"

namespace quorvel {

inline constexpr char kCapacityChannelName[] = "quorvel_capacity";

// One method call over the channel: the success value, possibly null. An
// error reply throws ChannelError; no handler (missing plug-in) throws
// MissingPlugin. Blocking; never called on the engine's main thread.
class CapacityChannel {
 public:
  virtual ~CapacityChannel() = default;
  virtual Json invokeMethod(const std::string& method, const Json& arguments) = 0;
};

// The channel over the running engine's messenger. Without an engine (or in
// a build without the engine's client layer) every call is MissingPlugin.
std::unique_ptr<CapacityChannel> engineCapacityChannel();

// Holds no state of its own: every call goes to the plug-in.
class QuorvelCapacity {
 public:
  explicit QuorvelCapacity(CapacityChannel& channel) : channel_(channel) {}

  // "readCapacity" with {"includeStorage": true}: the CapacityReading as a
  // map; null gives an empty map, anything else but a map a TypeFailure.
  Json read();
  // "readElevatedProcesses": the ElevatedProcessSnapshot as a map, with the
  // same rules for null and other values.
  Json readElevatedProcesses();
  // "ackElevatedProcesses" with the identities; the reply value is dropped.
  void ackElevatedProcesses(const std::vector<std::string>& identities);

 private:
  CapacityChannel& channel_;
};

}  // namespace quorvel
