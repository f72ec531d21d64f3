// Readings of the computer for the device report: names, version, memory
// and the network interfaces. Each reading is plain data; a reading the
// system cannot give is left empty, and the report decides the defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"

namespace quorvel {

struct DeviceReadings {
  std::optional<std::string> computerName;    // fully qualified DNS name
  std::optional<std::string> productName;     // as registered, unchanged
  std::optional<std::string> displayVersion;  // e.g. "22H2"
  std::uint32_t buildNumber = 0;
  std::optional<std::uint64_t> installedMemoryKilobytes;
};

struct NetworkAddress {
  std::string text;  // numeric form, IPv6 possibly with a "%zone" suffix
  bool loopback = false;
  bool linkLocal = false;
};

struct NetworkInterface {
  std::string name;  // stable for one interface (the friendly name on Windows)
  std::vector<NetworkAddress> addresses;
};

// The operating system could not list the network interfaces.
class NetworkListingFailure : public Failure {
 public:
  NetworkListingFailure(const std::string& what, std::int64_t code)
      : Failure(what), code(code) {}
  std::int64_t code;
};

// The seam that the device report reads through.
class DeviceInfoProvider {
 public:
  virtual ~DeviceInfoProvider() = default;
  virtual DeviceReadings readDevice() = 0;
  // Every interface with its unicast addresses of both families, in the
  // system's order. Throws NetworkListingFailure.
  virtual std::vector<NetworkInterface> listNetworkInterfaces() = 0;
};

// The computer's own readings (Win32 on Windows; what POSIX offers natively).
DeviceInfoProvider& systemDeviceInfo();

// A text value of HKEY_LOCAL_MACHINE\`key`; nothing when it is missing or not
// text. Always nothing natively.
std::optional<std::string> readMachineRegistryText(const std::string& key,
                                                   const std::string& value);

}  // namespace quorvel
