#include "agent/device_events.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <functional>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

const Json kNull;
const Json kEmptyObject = Json::object();
const Json kEmptyText = "";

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
    reserveKeys(state, 5);
    {
      Json& baseline = state["baseline"];
      if (!baseline.is_object()) baseline = Json::object();
      reserveKeys(baseline, 4);
      if (charging_) baseline["charging"] = *charging_;
      baseline["os"] = os_;
      if (replaceSoftware_) {
        if (software_) baseline["software"] = std::move(*software_);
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
      Json details = objectWithRoom(3);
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
      Json details = objectWithRoom(2);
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

    // The current snapshot in first-seen order, as views into the report; a
    // later duplicate replaces the entry in place.
    std::vector<std::string> ownKeys;  // keys that are not texts in the report
    ownKeys.reserve(software.size());  // keeps views into them valid
    TextIndex keys(software.size());
    std::vector<Item> items;
    items.reserve(software.size());
    for (const Json& element : software) {
      if (!element.is_object()) continue;
      const Json& name = member(element, "name");
      if (!name.is_string() || name.get_ref<const std::string&>().empty()) continue;
      const Json& package = member(element, "packageName");
      std::string_view key;
      if (package.is_null()) {
        key = name.get_ref<const std::string&>();
      } else if (package.is_string()) {
        key = package.get_ref<const std::string&>();
      } else {
        key = ownKeys.emplace_back(textForm(package));
      }
      const Json& version = member(element, "version");
      const Item item{&name, version.is_null() ? nullptr : &version};
      if (keys.add(key)) {
        items.push_back(item);
      } else {
        items[*keys.find(key)] = item;
      }
    }
    const Json& stored = member(*baseline_, "software");
    const bool comparable = stored.is_object() && member(*baseline_, "softwareScope") == scope;
    if (comparable) {
      TextIndex storedKeys(stored.size());
      std::vector<const Json*> storedEntries;
      storedEntries.reserve(stored.size());
      for (const auto& [key, entry] : stored.items()) {
        if (storedKeys.add(key)) storedEntries.push_back(&entry);
      }
      for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const auto was = storedKeys.find(keys[i]);
        if (was) {
          const Json& storedVersion = member(*storedEntries[*was], "version");
          if (storedVersion == versionOf(item)) continue;
          emit("application_updated", "Wykryto aktualizację aplikacji",
               textForm(*item.name) + ": " + textForm(storedVersion) + " → " +
                   textForm(versionOf(item)),
               applicationDetails(keys[i], entryOf(item.name, versionOf(item))));
        } else {
          emit("application_installed", "Wykryto instalację aplikacji",
               textForm(*item.name) + " " + textForm(versionOf(item)),
               applicationDetails(keys[i], entryOf(item.name, versionOf(item))));
        }
      }
      for (const auto& [key, entry] : stored.items()) {
        if (keys.contains(key)) continue;
        emit("application_removed", "Aplikacja zniknęła z odczytu",
             textForm(member(entry, "name")) +
                 " — wykryto usunięcie lub zmianę widoczności aplikacji.",
             applicationDetails(key, entry));
      }
    }

    softwareScope_ = scope;
    replaceSoftware_ = true;
    // Usually nothing changed: the stored snapshot is then kept as it is
    // rather than rebuilt.
    if (comparable && sameSnapshot(stored, keys, items)) return;
    // Keys are unique already; appending directly avoids the object's linear
    // duplicate search per key.
    Json snapshot = Json::object();
    auto& fields = snapshot.get_ref<Json::object_t&>();
    fields.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      fields.Json::object_t::Container::emplace_back(std::string(keys[i]),
                                                      entryOf(items[i].name, versionOf(items[i])));
    }
    software_ = std::move(snapshot);
  }

  // One application of the current snapshot, as views into the report.
  struct Item {
    const Json* name;
    const Json* version;  // null: none
  };
  static const Json& versionOf(const Item& item) { return item.version ? *item.version : kEmptyText; }

  // Whether the stored snapshot holds exactly these keys and entries, in order.
  static bool sameSnapshot(const Json& stored, const TextIndex& keys, const std::vector<Item>& items) {
    if (stored.size() != items.size()) return false;
    std::size_t i = 0;
    for (const auto& [key, entry] : stored.items()) {
      if (key != keys[i] || !entry.is_object() || entry.size() != 2) return false;
      const auto name = entry.find("name");
      const auto version = entry.find("version");
      if (name != entry.begin() || version == entry.end()) return false;
      if (!identical(*name, *items[i].name) || !identical(*version, versionOf(items[i]))) return false;
      ++i;
    }
    return true;
  }

  // Equal in value and in JSON type (1 and 1.0 differ when stored).
  static bool identical(const Json& a, const Json& b) { return a.type() == b.type() && a == b; }

  static Json entryOf(const Json* name, const Json& version) {
    Json entry = objectWithRoom(2);
    entry["name"] = *name;
    entry["version"] = version;
    return entry;
  }

  static Json applicationDetails(std::string_view key, const Json& entry) {
    Json details = objectWithRoom(2);
    details["package"] = std::string(key);
    details["application"] = entry;
    return details;
  }

  void emit(const std::string& kind, std::string title, std::string message,
            Json details = Json::object(), std::string severity = "info") {
    if (queued_ + events_.size() >= kMaxQueuedEvents) throw EventQueueFull();
    Json full = objectWithRoom(2 + details.size());
    full["kind"] = kind;
    full["detection"] = "observation";
    for (auto& [key, value] : details.get_ref<Json::object_t&>()) full[key] = std::move(value);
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
  bool replaceSoftware_ = false;     // a usable list was observed
  std::optional<Json> software_;     // its snapshot, unless the stored one is the same
  Json softwareScope_;
};

}  // namespace

Json makeMonitoringEvent(std::string eventId, std::string occurredAt, std::string severity,
                         std::string title, std::string message, Json details) {
  Json event = objectWithRoom(6);
  event["eventId"] = std::move(eventId);
  event["occurredAt"] = std::move(occurredAt);
  event["severity"] = std::move(severity);
  event["title"] = std::move(title);
  event["message"] = std::move(message);
  event["details"] = std::move(details);
  return event;
}

void reserveKeys(Json& object, std::size_t extra) {
  auto& fields = object.get_ref<Json::object_t&>();
  if (fields.capacity() >= fields.size() + extra) return;
  Json::object_t grown;
  grown.reserve(fields.size() + extra);
  for (auto& [key, value] : fields) grown.Json::object_t::Container::emplace_back(key, std::move(value));
  fields.swap(grown);
}

Json objectWithRoom(std::size_t keys) {
  Json object = Json::object();
  object.get_ref<Json::object_t&>().reserve(keys);
  return object;
}

TextIndex::TextIndex(std::size_t expected) {
  texts_.reserve(expected);
  std::size_t slots = 16;
  while (slots < expected * 2) slots *= 2;
  slots_.assign(slots, 0);
}

std::size_t TextIndex::slotOf(std::string_view text) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = std::hash<std::string_view>{}(text) & mask;
  while (slots_[i] != 0 && texts_[slots_[i] - 1] != text) i = (i + 1) & mask;
  return i;
}

void TextIndex::grow() {
  slots_.assign(slots_.size() * 2, 0);
  for (std::size_t k = 0; k < texts_.size(); ++k) {
    slots_[slotOf(texts_[k])] = static_cast<std::uint32_t>(k + 1);
  }
}

bool TextIndex::add(std::string_view text) {
  if ((texts_.size() + 1) * 2 > slots_.size()) grow();
  const std::size_t slot = slotOf(text);
  if (slots_[slot] != 0) return false;
  texts_.push_back(text);
  slots_[slot] = static_cast<std::uint32_t>(texts_.size());
  return true;
}

std::optional<std::size_t> TextIndex::find(std::string_view text) const {
  const std::uint32_t at = slots_[slotOf(text)];
  if (at == 0) return std::nullopt;
  return at - 1;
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
