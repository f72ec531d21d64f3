#include "capacity_plugin/testing/capacity_system_file.h"

#include <fstream>
#include <sstream>

#include "common/json.h"

namespace quorvel_capacity {
namespace {

using quorvel::Json;

// The file's value; a discarded value when it cannot be read or parsed.
Json load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Json(Json::value_t::discarded);
  std::stringstream text;
  text << in.rdbuf();
  Json value = Json::parse(text.str(), nullptr, false);
  return value.is_object() ? value : Json(Json::value_t::discarded);
}

std::uint64_t number(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

const Json* diskOf(const Json& file, const std::u16string& root) {
  const auto disks = file.find("disks");
  if (disks == file.end() || !disks->is_array()) return nullptr;
  for (const Json& disk : *disks) {
    if (!disk.is_object() || !disk.contains("root") || !disk["root"].is_string()) continue;
    const std::string& name = disk["root"].get_ref<const std::string&>();
    if (std::u16string(name.begin(), name.end()) == root) return &disk;  // ASCII roots
  }
  return nullptr;
}

}  // namespace

std::optional<MemoryStatus> FileCapacitySystem::GlobalMemoryStatus() {
  const Json file = load(file_);
  if (file.is_discarded()) return std::nullopt;
  if (!file.contains("memory")) return underneath_.GlobalMemoryStatus();
  const Json& m = file["memory"];
  if (!m.is_object()) return std::nullopt;
  return MemoryStatus{number(m, "totalPhys"), number(m, "availPhys")};
}

std::optional<PowerStatus> FileCapacitySystem::SystemPowerStatus() {
  const Json file = load(file_);
  if (file.is_discarded()) return std::nullopt;
  if (!file.contains("power")) return underneath_.SystemPowerStatus();
  const Json& p = file["power"];
  if (!p.is_object()) return std::nullopt;
  const auto byte = [&](const char* key) { return std::uint8_t(number(p, key) & 0xff); };
  return PowerStatus{byte("acLineStatus"), byte("batteryFlag"), byte("batteryLifePercent"),
                     byte("systemStatusFlag")};
}

std::uint32_t FileCapacitySystem::LogicalDrives() {
  const Json file = load(file_);
  if (file.is_discarded()) return 0;
  if (!file.contains("disks")) return underneath_.LogicalDrives();
  std::uint32_t mask = 0;
  if (file["disks"].is_array()) {
    for (const Json& disk : file["disks"]) {
      if (!disk.is_object() || !disk.contains("root") || !disk["root"].is_string()) continue;
      const std::string& root = disk["root"].get_ref<const std::string&>();
      if (!root.empty() && root[0] >= 'A' && root[0] <= 'Z') mask |= 1u << (root[0] - 'A');
    }
  }
  return mask;
}

std::uint32_t FileCapacitySystem::DriveType(const std::u16string& root) {
  const Json file = load(file_);
  if (file.is_discarded()) return 0;
  if (!file.contains("disks")) return underneath_.DriveType(root);
  return diskOf(file, root) ? kDriveFixed : 1;  // DRIVE_NO_ROOT_DIR
}

std::optional<DiskSpace> FileCapacitySystem::DiskFreeSpace(const std::u16string& root) {
  const Json file = load(file_);
  if (file.is_discarded()) return std::nullopt;
  if (!file.contains("disks")) return underneath_.DiskFreeSpace(root);
  const Json* disk = diskOf(file, root);
  if (!disk) return std::nullopt;
  const std::uint64_t free = number(*disk, "freeBytes");
  return DiskSpace{free, number(*disk, "totalBytes"), free};
}

}  // namespace quorvel_capacity
