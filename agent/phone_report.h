// Readings that only a telephone has (none on this platform), and the
// capacity readings of the plug-in turned into fields of the device report.
#pragma once

#include "agent/quorvel_capacity.h"
#include "common/json.h"

namespace quorvel {

// Always an empty map here.
Json collectPhone();

// The process's single capacity client, created at its first use.
QuorvelCapacity& capacityReader();

// Tests: make capacityReader() call `channel` (nullptr: the engine again).
// The channel must outlive its use.
void setCapacityChannelForTesting(CapacityChannel* channel);

// normalizeCapacity of the reader's reading; an error reply or a missing
// plug-in gives an empty map, other failures reach the caller.
Json collectCapacity();
Json collectCapacity(QuorvelCapacity& reader);

// Only values of the right type and range, as {"power", "memoryBytes",
// "freeMemoryBytes", "disks", "systemDrive"} (each optional, in this order).
// Never fails; the reading is left unchanged.
Json normalizeCapacity(const Json& reading);

}  // namespace quorvel
