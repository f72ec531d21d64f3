// The device report: one JSON object describing the computer, sent to the
// server and shown in the window. Built anew at every call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "agent/quorvel_capacity.h"
#include "common/json.h"
#include "common/time.h"
#include "platform/device_info.h"

namespace quorvel {

// Where a report's readings come from.
struct ReportSources {
  const Clock* clock = nullptr;
  DeviceInfoProvider* device = nullptr;
  QuorvelCapacity* capacity = nullptr;
  std::function<Json()> inventory;  // an InventoryResult
};

// The system clock and readings, capacityReader() and the inventory script.
ReportSources systemReportSources();

// The DeviceReport. Fails (nothing returned) when a reading, the inventory
// output or the capacity client fails in a way that does not only reduce it.
Json collectReport();
Json collectReport(const ReportSources& sources);

// The same report, with the inventory (a PowerShell run, the slow part) on a
// worker thread while the other readings and then `meanwhile` run on the
// calling thread. The worker is joined on every path; a failure of
// `meanwhile` passes on after it, before the inventory's own.
Json collectReport(const ReportSources& sources, const std::function<void()>& meanwhile);

// The registered product name, "10" read as "11" from build 22000 on (the
// later system still registers the old name).
std::string reportedOsName(const std::string& productName, std::uint32_t build);

}  // namespace quorvel
