// A test-only capacity source: readings from a JSON file, read again at each
// call so a test can change them between two reports. Only the plug-in's test
// build uses it, when QUORVEL_TEST_CAPACITY_FILE names a file (see
// capacity_plugin_file_c_api.cpp); anything the file leaves out comes from the
// system underneath. The shipped plug-in has no such source.
//   {"memory": {"totalPhys": N, "availPhys": N},
//    "power": {"acLineStatus": N, "batteryFlag": N, "batteryLifePercent": N,
//              "systemStatusFlag": N},
//    "disks": [{"root": "C:\\", "totalBytes": N, "freeBytes": N}, ...]}
// A file that cannot be read or parsed gives failed readings.
#pragma once

#include <filesystem>

#include "capacity_plugin/capacity_readings.h"

namespace quorvel_capacity {

inline constexpr char kTestCapacityVariable[] = "QUORVEL_TEST_CAPACITY_FILE";

class FileCapacitySystem final : public CapacitySystem {
 public:
  FileCapacitySystem(std::filesystem::path file, CapacitySystem& underneath)
      : file_(std::move(file)), underneath_(underneath) {}

  std::optional<MemoryStatus> GlobalMemoryStatus() override;
  std::optional<PowerStatus> SystemPowerStatus() override;
  std::uint32_t LogicalDrives() override;
  std::uint32_t DriveType(const std::u16string& root) override;
  std::optional<DiskSpace> DiskFreeSpace(const std::u16string& root) override;
  std::optional<std::u16string> WindowsDirectory() override {
    return underneath_.WindowsDirectory();
  }
  std::optional<std::u16string> VolumePathName(const std::u16string& path) override {
    return underneath_.VolumePathName(path);
  }
  bool VersionAtLeast(std::uint32_t major, std::uint32_t minor) override {
    return underneath_.VersionAtLeast(major, minor);
  }

 private:
  std::filesystem::path file_;
  CapacitySystem& underneath_;
};

}  // namespace quorvel_capacity
