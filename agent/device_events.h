// Device event detection: compares a new device report with the monitoring
// state's baseline and threshold levels and queues an event for every change.
#pragma once

#include <cstddef>
#include <string>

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

}  // namespace quorvel
