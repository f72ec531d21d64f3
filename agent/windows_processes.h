// Elevated-process events: turns the capacity plug-in's snapshot of elevated
// processes into one warning event per process identity.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"
#include "common/time.h"

namespace quorvel {

// Records newly seen elevated processes of `snapshot` (an
// ElevatedProcessSnapshot) as events in `state` (a MonitoringState, changed
// in place) and returns the captured identities the watcher may drop.
// The caller acknowledges them only after saving the state.
// Throws TypeFailure on a malformed snapshot or state, leaving the state as
// it was. `clock` gives the events' "observedAt".
std::vector<std::string> observeAdministratorProcesses(Json& state, const Json& snapshot,
                                                       const Clock& clock = systemClock());

}  // namespace quorvel
