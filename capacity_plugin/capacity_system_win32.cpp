#include "capacity_plugin/capacity_system_win32.h"

#include <windows.h>

namespace quorvel_capacity {

namespace {
const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
constexpr DWORD kPathBuffer = 260;
}  // namespace

std::optional<MemoryStatus> Win32CapacitySystem::GlobalMemoryStatus() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  static_assert(sizeof status == 64);
  if (!::GlobalMemoryStatusEx(&status)) return std::nullopt;
  return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys};
}

std::optional<PowerStatus> Win32CapacitySystem::SystemPowerStatus() {
  SYSTEM_POWER_STATUS status{};
  if (!::GetSystemPowerStatus(&status)) return std::nullopt;
  // MinGW's headers still call the battery-saver byte (SystemStatusFlag) Reserved1.
  return PowerStatus{status.ACLineStatus, status.BatteryFlag, status.BatteryLifePercent,
                     status.Reserved1};
}

std::uint32_t Win32CapacitySystem::LogicalDrives() { return ::GetLogicalDrives(); }

std::uint32_t Win32CapacitySystem::DriveType(const std::u16string& root) {
  return ::GetDriveTypeW(Wide(root));
}

std::optional<DiskSpace> Win32CapacitySystem::DiskFreeSpace(const std::u16string& root) {
  ULARGE_INTEGER available{}, total{}, totalFree{};
  if (!::GetDiskFreeSpaceExW(Wide(root), &available, &total, &totalFree)) return std::nullopt;
  return DiskSpace{available.QuadPart, total.QuadPart, totalFree.QuadPart};
}

std::optional<std::u16string> Win32CapacitySystem::WindowsDirectory() {
  wchar_t buffer[kPathBuffer] = {};
  const UINT length = ::GetWindowsDirectoryW(buffer, kPathBuffer);
  // A length of the buffer or more is the size it would need: nothing was written.
  if (length == 0 || length >= kPathBuffer) return std::nullopt;
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), length);
}

std::optional<std::u16string> Win32CapacitySystem::VolumePathName(const std::u16string& path) {
  wchar_t buffer[kPathBuffer] = {};
  if (!::GetVolumePathNameW(Wide(path), buffer, kPathBuffer)) return std::nullopt;
  return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

bool Win32CapacitySystem::VersionAtLeast(std::uint32_t major, std::uint32_t minor) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  info.wServicePackMajor = 0;
  DWORDLONG mask = 0;
  mask = ::VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = ::VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = ::VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return ::VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                              mask) != FALSE;
}

CapacitySystem& RealCapacitySystem() {
  static Win32CapacitySystem system;
  return system;
}

}  // namespace quorvel_capacity
