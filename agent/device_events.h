// Device event detection: compares a new device report with the monitoring
// state's baseline and threshold levels and queues an event for every change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/event_id.h"
#include "common/errors.h"
#include "common/json.h"
#include "common/time.h"

namespace quorvel {

// No event is added to a queue that already holds this many entries.
inline constexpr std::size_t kMaxQueuedEvents = 2000;
// The history keeps the newest events only.
inline constexpr std::size_t kMaxHistoryEvents = 100;

// A MonitoringEvent with its keys in the order consumers expect; `details`
// must already begin with "kind" and "detection".
Json makeMonitoringEvent(std::string eventId, std::string occurredAt, std::string severity,
                         std::string title, std::string message, Json details);

// Derives the events of one report and records the report as the new
// baseline (state changed in place, report only read).
// Throws EventQueueFull when an event would not fit the queue and TypeFailure
// on malformed input; either way the state is left exactly as it was.
// `clock` feeds the event identifiers.
void observeDevice(Json& state, const Json& report, const Clock& clock = systemClock());

// A reading with exactly one digit after a point: the tenth nearest to the
// exact value of the number, halves away from zero (2.25 -> "2.3", 18 -> "18.0").
std::string formatTenths(const Json& number);

// Makes room for `extra` more keys in an object. Growing an ordered object
// by adding a key would otherwise copy every value in it (its entries have
// const keys, so the vector cannot move them); this moves the values.
void reserveKeys(Json& object, std::size_t extra);

// An empty object with room for `keys` keys (see reserveKeys).
Json objectWithRoom(std::size_t keys);

// Texts in the order they were added, with hashed lookups in one flat table
// (the detectors consult lists of thousands per call). It holds views: the
// texts must stay alive and unchanged while it is used.
class TextIndex {
 public:
  explicit TextIndex(std::size_t expected = 0);
  // Adds a text unless it is present; false when it was.
  bool add(std::string_view text);
  // The text's place in the order of adding.
  std::optional<std::size_t> find(std::string_view text) const;
  bool contains(std::string_view text) const { return find(text).has_value(); }
  std::size_t size() const { return texts_.size(); }
  std::string_view operator[](std::size_t i) const { return texts_[i]; }

 private:
  std::size_t slotOf(std::string_view text) const;
  void grow();
  std::vector<std::string_view> texts_;
  std::vector<std::uint32_t> slots_;  // 1 + place in texts_, 0 when free
};

}  // namespace quorvel
