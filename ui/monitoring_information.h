// The monitoring panel of the registered screen: the agent's schedule, the
// events waiting to be sent, whether elevated processes are observed, the
// alarm thresholds and the most recent events. It draws the monitoring
// summary it is given and keeps no state of its own.
//
// Threads: UI (main) thread only, like every widget.
#pragma once

#include <string>

#include "common/json.h"
#include "toolkit/widgets.h"

namespace quorvel::ui {

// An event time as local wall-clock text ("2025-01-15 11:20:30.123", six
// fraction digits when the microseconds are not zero); empty when the text
// is no ISO-8601 time. A time without zone is taken as local already.
std::string localTimeText(const std::string& iso);

class MonitoringInformation final : public tk::StatelessWidget {
 public:
  static constexpr std::size_t kMaxEvents = 20;
  static constexpr const char* kEventsTileKey = "monitoring-events";

  explicit MonitoringInformation(Json summary) : summary(std::move(summary)) {}
  Json summary;
  tk::WidgetPtr build(tk::BuildContext& context) const override;
};

}  // namespace quorvel::ui
