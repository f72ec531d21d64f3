#include "capacity_plugin/capacity_readings.h"

#include "common/text.h"

namespace quorvel_capacity {

namespace {
constexpr std::uint8_t kBatteryCharging = 8;
constexpr std::uint8_t kNoSystemBattery = 128;
constexpr std::uint8_t kBatteryUnknown = 255;
constexpr std::uint8_t kBatterySaverOn = 1;
}  // namespace

std::optional<MemoryReading> ReadMemory(CapacitySystem& system) {
  auto status = system.GlobalMemoryStatus();
  if (!status || status->totalPhys == 0 || status->availPhys > status->totalPhys) {
    return std::nullopt;
  }
  return MemoryReading{status->totalPhys, status->availPhys};
}

std::optional<PowerReading> ReadPower(CapacitySystem& system) {
  auto status = system.SystemPowerStatus();
  if (!status || status->batteryFlag == kBatteryUnknown ||
      (status->batteryFlag & kNoSystemBattery) != 0) {
    return std::nullopt;
  }
  PowerReading power;
  if (status->batteryLifePercent <= 100) power.batteryPercent = status->batteryLifePercent;
  power.charging = (status->batteryFlag & kBatteryCharging) != 0;
  power.powerSaving = status->systemStatusFlag == kBatterySaverOn;
  return power;
}

std::vector<DiskReading> ReadFixedDisks(CapacitySystem& system) {
  std::vector<DiskReading> disks;
  const std::uint32_t mask = system.LogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if ((mask & (std::uint32_t{1} << i)) == 0) continue;
    const std::u16string root{char16_t(u'A' + i), u':', u'\\'};
    if (system.DriveType(root) != kDriveFixed) continue;
    auto space = system.DiskFreeSpace(root);
    if (!space || space->totalBytes == 0 ||
        space->freeBytesAvailableToCaller > space->totalBytes) {
      continue;
    }
    disks.push_back({std::string{char('A' + i), ':', '\\'}, space->totalBytes,
                     space->freeBytesAvailableToCaller});
  }
  return disks;
}

std::optional<std::string> ReadSystemDrive(CapacitySystem& system) {
  auto windows = system.WindowsDirectory();
  if (!windows) return std::nullopt;
  auto volume = system.VolumePathName(*windows);
  if (!volume) return std::nullopt;
  // UTF-8 rather than one byte per unit: a volume mounted at a folder with
  // non-ASCII letters must not turn into corrupt text.
  return quorvel::toUtf8Lossy(*volume);
}

CapacityReading ReadCapacity(CapacitySystem& system, bool includeStorage) {
  CapacityReading reading;
  reading.memory = ReadMemory(system);
  reading.power = ReadPower(system);
  if (includeStorage) {
    reading.disks = ReadFixedDisks(system);
    reading.systemDrive = ReadSystemDrive(system);
  }
  return reading;
}

std::string PlatformVersionText(CapacitySystem& system) {
  std::string text = "Windows ";
  if (system.VersionAtLeast(10, 0)) {
    text += "10+";
  } else if (system.VersionAtLeast(6, 2)) {
    text += "8";
  } else if (system.VersionAtLeast(6, 1)) {
    text += "7";
  }
  return text;
}

}  // namespace quorvel_capacity
