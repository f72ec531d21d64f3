/*
 * Turns the capacity plug-in's loosely typed reading into report fields, leaving out whatever has
 * the wrong type or range. collectCapacity asks a QuorvelCapacity client for the reading and
 * passes it to normalizeCapacity, which builds a new object and leaves its input alone. The shared
 * client sits on a channel that picks its target at each call, so tests can redirect it after it
 * was created.
 */
#include "agent/phone_report.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "common/errors.h"
#include "common/text.h"

namespace quorvel {
namespace {

constexpr std::size_t kMaxDisks = 100;
constexpr std::size_t kMaxDiskNameUnits = 150;

// Either wire width; a float, a bool or an unsigned value beyond 64-bit
// signed range is not one.
std::optional<std::int64_t> integer(const Json* v) {
  if (!v) return std::nullopt;
  // Tested first because is_number_integer also holds for unsigned values. Without the range check
  // 18446744073709551615 would be converted to -1.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

// Gives null for a missing key and for a value that is no object, so lookups need no check
// beforehand. The pointer leads into `map` and is good only while that lives unchanged.
const Json* member(const Json& map, const char* key) {
  if (!map.is_object()) return nullptr;
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

// Not owned; the test that sets it clears it again.
std::atomic<CapacityChannel*> testChannel{nullptr};

// Sends to the test channel when one is set, else to the engine.
class ReaderChannel final : public CapacityChannel {
 public:
  Json invokeMethod(const std::string& method, const Json& arguments) override {
    // Loaded once into a local, so the pointer that was tested is the one that is called.
    if (CapacityChannel* c = testChannel.load()) return c->invokeMethod(method, arguments);
    return engine_->invokeMethod(method, arguments);
  }

 private:
  std::unique_ptr<CapacityChannel> engine_ = engineCapacityChannel();
};

}  // namespace

Json collectPhone() { return Json::object(); }

QuorvelCapacity& capacityReader() {
  // Built before the reader that is given it, and so destroyed after it.
  static ReaderChannel channel;
  static QuorvelCapacity reader(channel);
  return reader;
}

void setCapacityChannelForTesting(CapacityChannel* channel) { testChannel = channel; }

Json collectCapacity() { return collectCapacity(capacityReader()); }

Json collectCapacity(QuorvelCapacity& reader) {
  try {
    return normalizeCapacity(reader.read());
  } catch (const ChannelError&) {
    return Json::object();
  } catch (const MissingPlugin&) {
    return Json::object();
  }
}

Json normalizeCapacity(const Json& reading) {
  Json result = Json::object();

  // A power object with no usable member still gives "power":{}, while a power that is not an
  // object gives no field.
  if (const Json* power = member(reading, "power"); power && power->is_object()) {
    Json p = Json::object();
    if (const auto percent = integer(member(*power, "batteryPercent"));
        percent && *percent >= 0 && *percent <= 100) {
      p["batteryPercent"] = *percent;
    }
    for (const char* key : {"charging", "powerSaving"}) {
      if (const Json* flag = member(*power, key); flag && flag->is_boolean()) p[key] = *flag;
    }
    result["power"] = std::move(p);
  }

  // Free memory counts only beside a valid total: 8 with 9 free keeps the total alone, 8 with 8
  // free keeps both.
  if (const auto total = integer(member(reading, "memoryBytes")); total && *total > 0) {
    result["memoryBytes"] = *total;
    if (const auto free = integer(member(reading, "freeMemoryBytes"));
        free && *free >= 0 && *free <= *total) {
      result["freeMemoryBytes"] = *free;
    }
  }

  Json disks = Json::array();
  if (const Json* list = member(reading, "disks"); list && list->is_array()) {
    for (const Json& d : *list) {
      const auto total = integer(member(d, "totalBytes"));
      const auto free = integer(member(d, "freeBytes"));
      const Json* name = member(d, "name");
      // Unlike memory, a disk is dropped whole when one of its values is bad.
      if (!total || *total <= 0 || !free || *free < 0 || *free > *total) continue;
      if (!name || !name->is_string() || name->get_ref<const std::string&>().empty()) continue;
      disks.push_back({{"name", cutUtf16(name->get_ref<const std::string&>(), kMaxDiskNameUnits)},
                       {"totalBytes", *total},
                       {"freeBytes", *free}});
    }
  }
  if (disks.empty()) return result;

  // The system drive must name a valid disk, also one beyond the first 100.
  const Json* system = member(reading, "systemDrive");
  bool systemNamed = false;
  if (system && system->is_string()) {
    // Compared exactly, and with the names as cut above, so "c:\" does not match "C:\".
    for (const Json& d : disks) systemNamed = systemNamed || d["name"] == *system;
  }
  if (disks.size() > kMaxDisks) disks.erase(disks.begin() + kMaxDisks, disks.end());
  result["disks"] = std::move(disks);
  // `system` points into the reading, not into `disks`, so it is still good after the move.
  if (systemNamed) result["systemDrive"] = *system;
  return result;
}

}  // namespace quorvel
