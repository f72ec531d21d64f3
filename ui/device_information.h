// The device information panel of the registered screen: capacity cards for
// memory and each fixed disk, the computer and power sections, and the
// installed applications with a search. It also holds the small building
// blocks the monitoring panel shares: `reading`, `infoRow` and
// `InformationSection`.
//
// Threads: UI (main) thread only, like every widget.
#pragma once

#include <string>

#include "common/json.h"
#include "toolkit/widgets.h"

namespace quorvel::ui {

// Colours the two panels use besides the brand's.
namespace panel {
inline constexpr tk::Color labelText = 0xFF7184A0;
inline constexpr tk::Color valueText = 0xFF28446B;
inline constexpr tk::Color missingText = 0xFF96A4B7;
inline constexpr tk::Color ringTrack = 0xFFE3EAF4;
inline constexpr tk::Color badge = 0xFFEDF3FB;
inline constexpr tk::Color orange = 0xFFEF6C00;
}  // namespace panel

// The text shown for a value; null stands for "no value".
std::string reading(const Json& value);

// Bytes as gigabytes (2^30) with one decimal and a full stop: "15.0 GB".
std::string gib(long double bytes);

// A label and its reading in two halves; a missing value in a lighter colour.
tk::WidgetPtr infoRow(const std::string& label, const Json& value);

// A card with an icon badge and a title over its rows.
class InformationSection final : public tk::StatelessWidget {
 public:
  InformationSection(std::string title, char32_t icon, tk::Widgets rows)
      : title(std::move(title)), icon(icon), rows(std::move(rows)) {}
  std::string title;
  char32_t icon;
  tk::Widgets rows;
  tk::WidgetPtr build(tk::BuildContext& context) const override;
};

// How full a memory or disk is: a ring with the used share and three lines
// of sizes, or an empty ring and "—" when the amounts make no sense.
class CapacityCard final : public tk::StatelessWidget {
 public:
  CapacityCard(std::string name, Json total, Json free)
      : name(std::move(name)), total(std::move(total)), free(std::move(free)) {}
  std::string name;
  Json total, free;

  static constexpr const char* kInvalid = "Brak odczytu pojemności.";
  // Valid: both numbers, total > 0 and 0 <= free <= total.
  bool valid() const;
  // The used share from 0 to 1 (0 when invalid).
  double usedShare() const;
  // The centre text: "47%", or "—" when invalid.
  std::string percentText() const;
  // The three size lines, or kInvalid.
  std::string detailText() const;

  tk::WidgetPtr build(tk::BuildContext& context) const override;
};

// The panel itself, given the screen's information map (a device report's
// shape). Its search text, page size and the application tile's open state
// survive new maps.
class DeviceInformation final : public tk::StatefulWidget {
 public:
  static constexpr int kPage = 30;
  static constexpr const char* kSearchKey = "device-information-search";
  static constexpr const char* kSoftwareTileKey = "device-information-software";
  static constexpr const char* kMoreLabel = "Pokaż kolejne";

  explicit DeviceInformation(Json information) : information(std::move(information)) {}
  Json information;
  std::unique_ptr<tk::State> createState() const override;
};

}  // namespace quorvel::ui
