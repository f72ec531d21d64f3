// Readings behind "readCapacity" and "getPlatformVersion": plain functions
// from a few system calls to plain data. The calls sit behind CapacitySystem
// so that batteries, quotas and odd drives can be faked in tests.
// Everything here runs on the host's main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel_capacity {

// What GlobalMemoryStatusEx reports that we use.
struct MemoryStatus {
  std::uint64_t totalPhys = 0;
  std::uint64_t availPhys = 0;
};

// SYSTEM_POWER_STATUS, member for member.
struct PowerStatus {
  std::uint8_t acLineStatus = 0;
  std::uint8_t batteryFlag = 0;
  std::uint8_t batteryLifePercent = 0;
  std::uint8_t systemStatusFlag = 0;
};

// The three numbers of GetDiskFreeSpaceExW.
struct DiskSpace {
  std::uint64_t freeBytesAvailableToCaller = 0;
  std::uint64_t totalBytes = 0;
  std::uint64_t totalFreeBytes = 0;
};

inline constexpr std::uint32_t kDriveFixed = 3;  // DRIVE_FIXED

// The system calls of the readings. A failed call gives nothing.
class CapacitySystem {
 public:
  virtual ~CapacitySystem() = default;
  virtual std::optional<MemoryStatus> GlobalMemoryStatus() = 0;
  virtual std::optional<PowerStatus> SystemPowerStatus() = 0;
  virtual std::uint32_t LogicalDrives() = 0;
  virtual std::uint32_t DriveType(const std::u16string& root) = 0;
  virtual std::optional<DiskSpace> DiskFreeSpace(const std::u16string& root) = 0;
  virtual std::optional<std::u16string> WindowsDirectory() = 0;
  virtual std::optional<std::u16string> VolumePathName(const std::u16string& path) = 0;
  // VerifyVersionInfoW: major.minor (service pack 0) or later.
  virtual bool VersionAtLeast(std::uint32_t major, std::uint32_t minor) = 0;
};

struct MemoryReading {
  std::uint64_t memoryBytes = 0;
  std::uint64_t freeMemoryBytes = 0;
};

struct PowerReading {
  std::optional<std::int32_t> batteryPercent;  // absent when the charge is unknown
  bool charging = false;
  bool powerSaving = false;
};

struct DiskReading {
  std::string name;  // "C:\"
  std::uint64_t totalBytes = 0;
  std::uint64_t freeBytes = 0;  // available to the calling user (quota share)
};

// One "readCapacity" answer; each part is present only when its reading worked.
struct CapacityReading {
  std::optional<MemoryReading> memory;
  std::optional<PowerReading> power;
  std::optional<std::vector<DiskReading>> disks;  // present whenever storage was read
  std::optional<std::string> systemDrive;
};

std::optional<MemoryReading> ReadMemory(CapacitySystem& system);
std::optional<PowerReading> ReadPower(CapacitySystem& system);
std::vector<DiskReading> ReadFixedDisks(CapacitySystem& system);
std::optional<std::string> ReadSystemDrive(CapacitySystem& system);
CapacityReading ReadCapacity(CapacitySystem& system, bool includeStorage);

// "Windows 10+", "Windows 8", "Windows 7" or "Windows ".
std::string PlatformVersionText(CapacitySystem& system);

}  // namespace quorvel_capacity
