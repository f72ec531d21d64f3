/*
 * Turns a JSON map of device facts into a column of cards and holds the text formatting they
 * share. Each build reads the map afresh from the current widget and leaves out a section whose
 * values are absent or of the wrong shape; the memory card is there in any case. Amounts stay JSON
 * until they reach CapacityCard, where valid() is the gate that the share, the percentage and the
 * size lines pass before converting anything. The search text and the number of visible rows
 * belong to the state, and the callbacks change them inside setState so that the list is built
 * again.
 */
#include "ui/device_information.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/text.h"
#include "ui/brand.h"

namespace quorvel::ui {

using namespace tk;

namespace {

// Returns a reference, so the result must not outlive the map it came from. An entry that is no
// object, such as a plain string in the software list, yields null here too.
const Json& field(const Json& map, const char* key) { return memberOrNull(map, key); }

// A widget with a key, so that its element keeps its state when the parts
// around it come and go.
template <class W, class... A>
WidgetPtr keyed(const char* key, A&&... args) {
  auto w = std::make_shared<W>(std::forward<A>(args)...);
  w->key = key;
  return w;
}

// For text on display, where a missing value should leave a blank. textForm alone would write null
// as "null", which the application search relies on.
std::string textOrEmpty(const Json& value) { return value.is_null() ? std::string() : textForm(value); }

// The nearest whole number with an exact half going up.
long double roundHalfUp(long double v) { return std::floor(v + 0.5L); }

}  // namespace

// Null, the empty string and booleans are picked out before textForm sees the value. Zero and
// false count as readings: 0 is shown as a number and false as "Nie".
std::string reading(const Json& value) {
  if (value.is_null()) return "Brak odczytu";
  if (value.is_string() && value.get_ref<const std::string&>().empty()) return "Brak odczytu";
  if (value.is_boolean()) return value.get<bool>() ? "Tak" : "Nie";
  return textForm(value);
}

// Rounds to a whole number of tenths first and splits it afterwards, so a carry reaches the
// gigabytes: 1020 MiB is 9.96 tenths, becomes 10 and reads "1.0 GB". A quarter of a gigabyte is
// 2.5 tenths and reads "0.3 GB". Both parts are printed as integers, so no locale can put a comma
// between them.
std::string gib(long double bytes) {
  // Dividing by a power of two is exact, so halves stay halves.
  long double tenths = roundHalfUp(bytes / 1073741824.0L * 10.0L);
  // The sign is taken from the rounded value, so a small negative amount that rounds to zero
  // prints without a minus. It is kept apart because the magnitude is unsigned.
  bool negative = tenths < 0;
  auto magnitude = static_cast<unsigned long long>(negative ? -tenths : tenths);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu.%llu GB", negative ? "-" : "", magnitude / 10, magnitude % 10);
  return buf;
}

WidgetPtr infoRow(const std::string& label, const Json& value) {
  // The colour depends on null alone. An empty string also reads "Brak odczytu" but keeps the
  // normal value colour.
  Color valueColor = value.is_null() ? panel::missingText : panel::valueText;
  return halves(make<Text>(label, TextStyle{.size = 12, .color = panel::labelText}),
                make<Text>(reading(value), TextStyle{.size = 12, .weight = 500, .color = valueColor}, TextAlign::end),
                12, CrossAxis::start);
}

WidgetPtr InformationSection::build(BuildContext& context) const {
  auto badge = make<Box>(BoxStyle{.color = panel::badge, .radius = 9, .padding = EdgeInsets::all(6)},
                         make<Icon>(icon, 20, brand::primary));
  auto header = make<Row>(Widgets{badge, make<SizedBox>(10, std::nullopt),
                                  make<Expanded>(make<Text>(title, context.theme().text.titleSmall))},
                          0, CrossAxis::center);
  // Stretch gives each row the full inner width of the card, so the halves of one row line up with
  // those of the next.
  return make<Card>(make<Padding>(
      EdgeInsets::all(16),
      make<Column>(Widgets{header, make<SizedBox>(std::nullopt, 8), make<Column>(rows, 8, CrossAxis::stretch)}, 0,
                   CrossAxis::stretch)));
}

// Says whether the two amounts can be used at all; the other methods convert them only after this
// returns true. The comparison is chosen by the JSON number types so that whole byte counts stay
// exact.
bool CapacityCard::valid() const {
  if (!total.is_number() || !free.is_number()) return false;
  if (total.is_number_float() || free.is_number_float()) {
    // One floating-point amount is enough to compare both as double. A NaN fails its comparison
    // and so makes the card invalid.
    double t = total.get<double>(), f = free.get<double>();
    return t > 0 && f >= 0 && f <= t;
  }
  // Integers compared as integers: a double would merge neighbouring byte counts.
  if (total.is_number_unsigned() && free.is_number_unsigned())
    return total.get<std::uint64_t>() > 0 && free.get<std::uint64_t>() <= total.get<std::uint64_t>();
  // Reached when at least one amount is stored as signed. 128 bits hold the range of both 64-bit
  // types, so a free amount of −1 stays negative instead of becoming 2^64 − 1, and an unsigned
  // total above 2^63 − 1 stays positive.
  __int128 t = total.is_number_unsigned() ? __int128(total.get<std::uint64_t>()) : __int128(total.get<std::int64_t>());
  __int128 f = free.is_number_unsigned() ? __int128(free.get<std::uint64_t>()) : __int128(free.get<std::int64_t>());
  return t > 0 && f >= 0 && f <= t;
}

namespace {

// The value must be a number, which valid() has established for the callers. Unsigned is asked
// first because is_number_integer is true for unsigned values as well, and a large one would then
// be read as signed.
long double asLong(const Json& v) {
  if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<long double>(v.get<std::int64_t>());
  return static_cast<long double>(v.get<double>());
}

}  // namespace

// valid() guarantees a total above zero and a free amount within it, so the division is defined
// and the result lies between 0 and 1. With 7 of 8 GiB free it is 0.125.
double CapacityCard::usedShare() const {
  if (!valid()) return 0;
  long double t = asLong(total), f = asLong(free);
  return static_cast<double>((t - f) / t);
}

// Works from the amounts and not from usedShare(), whose result is already narrowed to double.
// With 7 of 8 GiB free the value is 12.5 and reads "13%". From 99.5 up it reads "100%", even if a
// little space is left.
std::string CapacityCard::percentText() const {
  if (!valid()) return "—";
  long double t = asLong(total), f = asLong(free);
  // (t − f) × 100 ÷ t in one step keeps 12.5 an exact half for integer inputs.
  auto percent = static_cast<long long>(roundHalfUp((t - f) * 100.0L / t));
  return std::to_string(percent) + "%";
}

// Each line is rounded on its own, so they need not add up: 0.75 and 0.25 of 1 GiB read "0.8 GB"
// and "0.3 GB" beside "1.0 GB".
std::string CapacityCard::detailText() const {
  if (!valid()) return kInvalid;
  long double t = asLong(total), f = asLong(free);
  return "Zajęte: " + gib(t - f) + "\nWolne: " + gib(f) + "\nRazem: " + gib(t);
}

WidgetPtr CapacityCard::build(BuildContext& context) const {
  auto ring = make<Ring>(usedShare(), make<Text>(percentText(), TextStyle{.size = 11, .weight = 600}), 44, 5,
                         panel::ringTrack, brand::primary);
  auto detail = make<Text>(detailText(), TextStyle{.size = 11, .height = 1.35});
  return make<Card>(make<Padding>(
      EdgeInsets::all(14),
      make<Column>(Widgets{make<Text>(name, context.theme().text.labelLarge), make<SizedBox>(std::nullopt, 8),
                           make<Row>(Widgets{ring, make<SizedBox>(12, std::nullopt), make<Expanded>(detail)}, 0,
                                     CrossAxis::center)},
                   0, CrossAxis::stretch)));
}

namespace {

class DeviceInformationState final : public StateOf<DeviceInformation> {
 public:
  WidgetPtr build(BuildContext&) override {
    // Taken from the widget on each build and not stored, because the state stays while the widget
    // is replaced by one with a new map.
    const Json& info = widget().information;
    Widgets parts;
    parts.push_back(capacityCards(info));
    // Either value opens the section, and an empty string is enough since only null is ruled out.
    // A host name or a version alone does not open it.
    if (!field(info, "osName").is_null() || !field(info, "cpu").is_null()) parts.push_back(computerSection(info));
    // An empty object still gives the section, with three missing readings. A string or an array
    // gives none.
    if (field(info, "power").is_object()) parts.push_back(powerSection(field(info, "power")));
    if (field(info, "software").is_array()) parts.push_back(softwareCard(field(info, "software")));
    return make<Column>(std::move(parts), layout::kGap, CrossAxis::stretch);
  }

 private:
  static WidgetPtr capacityCards(const Json& info) {
    Widgets cards;
    cards.push_back(make<CapacityCard>("Pamięć RAM", field(info, "memoryBytes"), field(info, "freeMemoryBytes")));
    const Json& disks = field(info, "disks");
    // A disk entry without usable amounts still gets its card, which then shows the invalid text.
    if (disks.is_array())
      for (const Json& d : disks)
        cards.push_back(make<CapacityCard>(textForm(field(d, "name")), field(d, "totalBytes"), field(d, "freeBytes")));
    // The builder runs during layout, after this function has returned, so it holds its own copy
    // of the card pointers and no reference to the map.
    return keyed<LayoutBuilder>("device-information-capacity", [cards](BuildContext&, const Constraints& c) {
      // Two cards a line from 460 on, one below.
      double w = c.maxWidth;
      // Two cards and the gap fill the line exactly: with a gap of 8, a width of 460 gives 226
      // each, while 459 gives one card of 459.
      double cardWidth = w >= 460 ? (w - layout::kGridGap) / 2 : w;
      Widgets sized;
      for (const auto& card : cards) sized.push_back(make<SizedBox>(cardWidth, std::nullopt, card));
      return make<Wrap>(std::move(sized), layout::kGridGap, layout::kGridGap);
    });
  }

  static WidgetPtr computerSection(const Json& info) {
    return keyed<InformationSection>("device-information-computer", "Dane komputera", icons::desktopWindows,
                                          Widgets{infoRow("Nazwa", field(info, "hostName")),
                                                  infoRow("System", field(info, "osName")),
                                                  infoRow("Wersja", field(info, "osVersion")),
                                                  infoRow("Architektura", field(info, "osArchitecture")),
                                                  infoRow("Procesor", field(info, "cpu"))});
  }

  static WidgetPtr powerSection(const Json& power) {
    const Json& percent = field(power, "batteryPercent");
    // Null is passed on as null, so that the row shows a missing reading in the lighter colour and
    // not "null%". A value of 85 becomes the text "85%".
    Json battery = percent.is_null() ? Json() : Json(textForm(percent) + "%");
    return keyed<InformationSection>("device-information-power", "Zasilanie", icons::batteryChargingFull,
                                          Widgets{infoRow("Bateria", battery),
                                                  infoRow("Ładowanie", field(power, "charging")),
                                                  infoRow("Oszczędzanie energii", field(power, "powerSaving"))});
  }

  // Filters the whole list again on each build, whether the tile is open or not, so a new map is
  // searched with the text already entered.
  WidgetPtr softwareCard(const Json& software) {
    std::string needle = toLowerInvariant(searchText_);
    Widgets items;
    items.push_back(make<Padding>(
        EdgeInsets{16, 0, 16, 8},
        make<Text>("Lista aplikacji widocznych dla agenta. Zmiany są porównywane podczas kolejnych odczytów.",
                   TextStyle{.size = 12, .color = panel::labelText})));
    // The field is not given searchText_ back on a rebuild. Its element keeps the typed text, and
    // the fixed key is what ties that element to the new widget.
    items.push_back(make<Padding>(
        EdgeInsets{16, 0, 16, 8},
        keyed<TextField>(DeviceInformation::kSearchKey,
                         TextFieldOptions{.label = "Szukaj aplikacji",
                                          .onChanged = guarded([this](const std::string& text) {
                                            setState([&] {
                                              searchText_ = text;
                                              // A new search starts at the first page again;
                                              // otherwise a list paged to 60 would show up to 60
                                              // rows of the next result.
                                              visibleCount_ = DeviceInformation::kPage;
                                            });
                                          })})));
    // Counts every match, including those without a row, because the button below depends on
    // whether any are left over.
    std::size_t matches = 0;
    for (const Json& entry : software) {
      const Json& name = field(entry, "name");
      const Json& package = field(entry, "packageName");
      // Name and package are joined by a space and lowered like the needle. A missing package
      // takes part as "null", so "ul" finds such an entry.
      if (!needle.empty() &&
          toLowerInvariant(textForm(name) + " " + textForm(package)).find(needle) == std::string::npos)
        continue;
      // Compares the count before the increment: with 30 visible, matches 0 to 29 get a row and
      // the 31st is just counted.
      if (matches++ >= static_cast<std::size_t>(visibleCount_)) continue;
      items.push_back(make<ListRow>(
          nullptr, make<Text>(textForm(name)),
          make<Text>(textOrEmpty(field(entry, "version")) + "\n" + textOrEmpty(package),
                     TextStyle{.size = 12, .color = panel::labelText})));
    }
    // With 75 matches the button stands below 30 and 60 rows. The next press raises the limit to
    // 90, all 75 are shown and it goes away.
    if (matches > static_cast<std::size_t>(visibleCount_))
      items.push_back(make<Padding>(EdgeInsets{8, 0, 8, 8},
                                    make<Row>(Widgets{make<TextButton>(DeviceInformation::kMoreLabel,
                                                                       guarded([this] {
                                                                         setState([&] {
                                                                           visibleCount_ += DeviceInformation::kPage;
                                                                         });
                                                                       }))},
                                              0, CrossAxis::center, MainSize::min)));
    // The number is that of the whole list, so it stays the same while a search narrows the rows.
    std::string title = "Zainstalowane aplikacje (" + std::to_string(software.size()) + ")";
    return keyed<Card>("device-information-software-card",
                       keyed<ExpansionTile>(DeviceInformation::kSoftwareTileKey,
                                            make<Icon>(icons::apps, 24, brand::primary),
                                            make<Text>(title, TextStyle{.weight = 500}), nullptr, std::move(items)));
  }

  // Grows by a page with each press and falls back to one page on a new search. A new map leaves
  // it alone.
  int visibleCount_ = DeviceInformation::kPage;
  // Kept as typed; the lower-case form is made anew in each build.
  std::string searchText_;
};

}  // namespace

std::unique_ptr<State> DeviceInformation::createState() const { return std::make_unique<DeviceInformationState>(); }

}  // namespace quorvel::ui
