#include "agent/device_events.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

const Json kNull;
const Json kEmptyObject = Json::object();

// A member of an object, or null when the value is no object or lacks the key.
const Json& member(const Json& object, std::string_view key) {
  if (!object.is_object()) return kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// A container of the state; absent or null counts as empty.
const Json* optionalArray(const Json& state, std::string_view key, const char* what) {
  const Json& value = member(state, key);
  if (value.is_null()) return nullptr;
  return &expectArray(value, what);
}

const Json* optionalObject(const Json& state, std::string_view key, const char* what) {
  const Json& value = member(state, key);
  if (value.is_null()) return nullptr;
  return &expectObject(value, what);
}

// Text of one part of the operating-system line: empty when the report has none.
std::string osPart(const Json& report, std::string_view key) {
  const Json& value = member(report, key);
  return value.is_null() ? std::string() : textForm(value);
}

// free / total * 100 when both are usable figures.
std::optional<double> percentFree(const Json& free, const Json& total) {
  if (!free.is_number() || !total.is_number()) return std::nullopt;
  const double f = free.get<double>(), t = total.get<double>();
  if (!(t > 0) || f > t) return std::nullopt;
  return f / t * 100;
}

struct Condition {
  double warning, critical, hysteresis;
};
constexpr Condition kBattery{20, 10, 5};
constexpr Condition kSpace{10, 5, 2};  // memory and disks

struct LevelText {
  const char* suffix;
  const char* severity;
};
constexpr LevelText kLevels[] = {
    {" — powrót do normy", "info"},
    {" — niski poziom", "warning"},
    {" — poziom krytyczny", "critical"},
};

// One observation: every change lands in these working values, and the
// state is touched only by commit(), after the last check that can throw.
class Observation {
 public:
  Observation(const Json& state, const Json& report, const Clock& clock)
      : report_(report),
        clock_(clock),
        observedAt_(expectString(member(report, "observedAt"), "report observedAt")) {
    const Json* queue = optionalArray(state, "queue", "monitoring queue");
    queued_ = queue ? queue->size() : 0;
    optionalArray(state, "history", "monitoring history");
    const Json* baseline = optionalObject(state, "baseline", "monitoring baseline");
    baseline_ = baseline ? baseline : &kEmptyObject;
    const Json* conditions = optionalObject(state, "conditions", "monitoring conditions");
    conditions_ = conditions ? *conditions : Json::object();
  }

  void run() {
    const Json& powerValue = member(report_, "power");
    const Json& power = powerValue.is_object() ? powerValue : kEmptyObject;

    threshold("battery", member(power, "batteryPercent"), kBattery, "Bateria", "%");

    if (auto memory = percentFree(member(report_, "freeMemoryBytes"),
                                  member(report_, "memoryBytes"))) {
      threshold("memory", Json(*memory), kSpace, "Wolna pamięć RAM", "%");
    }

    const Json& disks = member(report_, "disks");
    if (!disks.is_null()) {
      for (const Json& disk : expectArray(disks, "report disks")) {
        if (!disk.is_object()) continue;
        const auto space = percentFree(member(disk, "freeBytes"), member(disk, "totalBytes"));
        if (!space) continue;
        const std::string name = textForm(member(disk, "name"));
        threshold("disk:" + name, Json(*space), kSpace, "Wolne miejsce na " + name, "%");
      }
    }

    observeCharging(member(power, "charging"));
    observeOperatingSystem();
    observeApplications();
  }

  void commit(Json& state) {
    // Every reference into `state` is used up before the next key is added:
    // adding a key may move the others.
    {
      Json& baseline = state["baseline"];
      if (!baseline.is_object()) baseline = Json::object();
      if (charging_) baseline["charging"] = *charging_;
      baseline["os"] = os_;
      if (software_) {
        baseline["software"] = std::move(*software_);
        baseline["softwareScope"] = std::move(softwareScope_);
      }
    }
    state["conditions"] = std::move(conditions_);
    {
      Json& queue = state["queue"];
      if (!queue.is_array()) queue = Json::array();
      for (const Json& event : events_) queue.push_back(event);
    }
    {
      Json history = Json::array();
      for (auto it = events_.rbegin(); it != events_.rend() && history.size() < kMaxHistoryEvents;
           ++it) {
        history.push_back(std::move(*it));
      }
      const auto old = state.find("history");
      if (old != state.end() && old->is_array()) {
        for (Json& event : *old) {
          if (history.size() >= kMaxHistoryEvents) break;
          history.push_back(std::move(event));
        }
      }
      state["history"] = std::move(history);
    }
    state["lastObservedAt"] = observedAt_;
  }

 private:
  void threshold(const std::string& kind, const Json& value, const Condition& c,
                 const std::string& label, const char* unit) {
    if (!value.is_number()) return;
    const double reading = value.get<double>();
    if (!std::isfinite(reading) || reading < 0 || reading > 100) return;

    const Json& stored = member(conditions_, kind);
    const std::int64_t previous = stored.is_null() ? 0 : expectInteger(stored, "condition level");

    int level = 0;
    if (reading <= c.critical || (previous == 2 && reading <= c.critical + c.hysteresis)) {
      level = 2;
    } else if (reading <= c.warning || (previous >= 1 && reading <= c.warning + c.hysteresis)) {
      level = 1;
    }

    if (level != previous) {
      Json details = Json::object();
      details["value"] = value;
      details["previousLevel"] = previous;
      details["level"] = level;
      emit(kind, label + kLevels[level].suffix,
           "Odczyt: " + formatTenths(value) + unit + ". Zmiana wykryta podczas monitorowania.",
           std::move(details), kLevels[level].severity);
    }
    conditions_[kind] = level;
  }

  void observeCharging(const Json& charging) {
    if (!charging.is_boolean()) return;
    const auto stored = baseline_->find("charging");
    if (stored != baseline_->end() && *stored != charging) {
      emit("charging",
           std::string("Ładowanie baterii: ") + (charging.get<bool>() ? "włączono" : "wyłączono"),
           "Wykryto zmianę stanu urządzenia.");
    }
    charging_ = charging.get<bool>();
  }

  void observeOperatingSystem() {
    os_ = osPart(report_, "osName") + "|" + osPart(report_, "osVersion") + "|" +
          osPart(report_, "osBuild");
    const Json& stored = member(*baseline_, "os");
    if (!stored.is_null() && stored != Json(os_)) {
      Json details = Json::object();
      details["previous"] = stored;
      details["current"] = os_;
      emit("os_update", "Zmiana wersji systemu", "Wykryto nową wersję lub kompilację systemu.",
           std::move(details));
    }
  }

  void observeApplications() {
    const Json& software = member(report_, "software");
    const Json& status = member(member(report_, "collectionStatus"), "software");
    if (!software.is_array() || status == "unavailable" || status == "partial") return;
    const Json& scope = member(report_, "osName");

    // The current snapshot in first-seen order; a later duplicate replaces the
    // entry in place. Indexed by key so large lists stay linear.
    std::vector<std::pair<std::string, Json>> current;
    current.reserve(software.size());  // keeps the views in `position` valid
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(software.size());
    for (const Json& item : software) {
      if (!item.is_object()) continue;
      const Json& name = member(item, "name");
      if (!name.is_string() || name.get_ref<const std::string&>().empty()) continue;
      const Json& package = member(item, "packageName");
      std::string key = package.is_null() ? name.get<std::string>() : textForm(package);
      const Json& version = member(item, "version");
      Json entry = Json::object();
      entry["name"] = name;
      entry["version"] = version.is_null() ? Json("") : version;
      const auto found = position.find(key);
      if (found != position.end()) {
        current[found->second].second = std::move(entry);
      } else {
        current.emplace_back(std::move(key), std::move(entry));
        position.emplace(current.back().first, current.size() - 1);
      }
    }

    const Json& stored = member(*baseline_, "software");
    if (stored.is_object() && member(*baseline_, "softwareScope") == scope) {
      std::unordered_map<std::string_view, const Json*> storedEntries;
      storedEntries.reserve(stored.size());
      for (const auto& [key, entry] : stored.items()) storedEntries.emplace(key, &entry);

      for (const auto& [key, entry] : current) {
        const auto was = storedEntries.find(key);
        const Json& name = entry["name"];
        const Json& version = entry["version"];
        if (was != storedEntries.end()) {
          const Json& storedVersion = member(*was->second, "version");
          if (storedVersion == version) continue;
          emit("application_updated", "Wykryto aktualizację aplikacji",
               textForm(name) + ": " + textForm(storedVersion) + " → " + textForm(version),
               applicationDetails(key, entry));
        } else {
          emit("application_installed", "Wykryto instalację aplikacji",
               textForm(name) + " " + textForm(version), applicationDetails(key, entry));
        }
      }
      for (const auto& [key, entry] : stored.items()) {
        if (position.count(key)) continue;
        emit("application_removed", "Aplikacja zniknęła z odczytu",
             textForm(member(entry, "name")) +
                 " — wykryto usunięcie lub zmianę widoczności aplikacji.",
             applicationDetails(key, entry));
      }
    }

    // Keys are unique already; appending directly avoids the object's linear
    // duplicate search per key.
    Json snapshot = Json::object();
    auto& fields = snapshot.get_ref<Json::object_t&>();
    fields.reserve(current.size());
    for (auto& [key, entry] : current) {
      fields.Json::object_t::Container::emplace_back(std::move(key), std::move(entry));
    }
    software_ = std::move(snapshot);
    softwareScope_ = scope;
  }

  static Json applicationDetails(const std::string& key, const Json& entry) {
    Json details = Json::object();
    details["package"] = key;
    details["application"] = entry;
    return details;
  }

  void emit(const std::string& kind, std::string title, std::string message,
            const Json& details = kEmptyObject, std::string severity = "info") {
    if (queued_ + events_.size() >= kMaxQueuedEvents) throw EventQueueFull();
    Json full = Json::object();
    full["kind"] = kind;
    full["detection"] = "observation";
    for (const auto& [key, value] : details.items()) full[key] = value;
    events_.push_back(makeMonitoringEvent(newEventId(clock_), observedAt_, std::move(severity),
                                          std::move(title), std::move(message),
                                          std::move(full)));
  }

  const Json& report_;
  const Clock& clock_;
  const std::string& observedAt_;
  std::size_t queued_ = 0;
  const Json* baseline_ = nullptr;
  Json conditions_;
  std::vector<Json> events_;
  std::optional<bool> charging_;
  std::string os_;
  std::optional<Json> software_;
  Json softwareScope_;
};

}  // namespace

Json makeMonitoringEvent(std::string eventId, std::string occurredAt, std::string severity,
                         std::string title, std::string message, Json details) {
  Json event = Json::object();
  event["eventId"] = std::move(eventId);
  event["occurredAt"] = std::move(occurredAt);
  event["severity"] = std::move(severity);
  event["title"] = std::move(title);
  event["message"] = std::move(message);
  event["details"] = std::move(details);
  return event;
}

void observeDevice(Json& state, const Json& report, const Clock& clock) {
  expectObject(state, "monitoring state");
  expectObject(report, "device report");
  Observation observation(state, report, clock);
  observation.run();
  observation.commit(state);
}

std::string formatTenths(const Json& number) {
  if (number.is_number_unsigned()) return std::to_string(number.get<std::uint64_t>()) + ".0";
  if (number.is_number_integer()) return std::to_string(number.get<std::int64_t>()) + ".0";
  if (!number.is_number_float()) return textForm(number);
  const double value = number.get<double>();
  if (!std::isfinite(value)) return textForm(number);

  // |value| = mantissa * 2^exponent exactly; ten times it is an integer
  // scaled by a power of two, so rounding to tenths needs no decimal guess.
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  if (exponent >= 0) {
    // A whole number (beyond 2^53); its digits are exact in %.0f.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", value);
    return std::string(buf) + ".0";
  }
  const int shift = -exponent;
  const std::uint64_t tens = mantissa * 10;  // below 2^57
  std::uint64_t tenths = 0;
  if (shift <= 57) tenths = (tens + (std::uint64_t{1} << (shift - 1))) >> shift;
  std::string out = (std::signbit(value) && tenths != 0) ? "-" : "";
  out += std::to_string(tenths / 10);
  out += '.';
  out += static_cast<char>('0' + tenths % 10);
  return out;
}

}  // namespace quorvel
