// The real system calls behind the capacity readings.
#pragma once

#include "capacity_plugin/capacity_readings.h"

namespace quorvel_capacity {

class Win32CapacitySystem final : public CapacitySystem {
 public:
  std::optional<MemoryStatus> GlobalMemoryStatus() override;
  std::optional<PowerStatus> SystemPowerStatus() override;
  std::uint32_t LogicalDrives() override;
  std::uint32_t DriveType(const std::u16string& root) override;
  std::optional<DiskSpace> DiskFreeSpace(const std::u16string& root) override;
  std::optional<std::u16string> WindowsDirectory() override;
  std::optional<std::u16string> VolumePathName(const std::u16string& path) override;
  bool VersionAtLeast(std::uint32_t major, std::uint32_t minor) override;
};

// The process's one instance.
CapacitySystem& RealCapacitySystem();

}  // namespace quorvel_capacity
