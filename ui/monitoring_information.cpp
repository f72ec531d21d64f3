#include "ui/monitoring_information.h"

#include <cstdio>

#include "common/time.h"
#include "ui/brand.h"
#include "ui/device_information.h"

namespace quorvel::ui {

using namespace tk;

namespace {

const Json& field(const Json& map, const char* key) { return memberOrNull(map, key); }

WidgetPtr smallText(std::string text, std::optional<Color> color = std::nullopt) {
  return make<Text>(std::move(text), TextStyle{.size = 11, .color = color});
}

WidgetPtr eventRow(const Json& event) {
  const Json& severity = field(event, "severity");
  auto is = [&](const char* s) { return severity.is_string() && severity.get_ref<const std::string&>() == s; };
  char32_t icon = is("critical") ? icons::errorOutline : is("warning") ? icons::warningAmber : icons::infoOutline;
  Color color = is("info") ? brand::primary : panel::orange;
  std::string subtitle = textForm(field(event, "message")) + "\n" + localTimeText(textForm(field(event, "occurredAt")));
  return make<ListRow>(make<Icon>(icon, 24, color), make<Text>(textForm(field(event, "title")), TextStyle{.size = 12}),
                       make<Text>(std::move(subtitle), TextStyle{.size = 11, .color = panel::labelText}));
}

}  // namespace

std::string localTimeText(const std::string& iso) {
  auto parsed = parseIso(iso);
  if (!parsed) return {};
  CivilTime t = parsed->hasZone ? toLocal(parsed->utc) : parsed->wall;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.micros / 1000);
  std::string out = buf;
  if (t.micros % 1000 != 0) {
    std::snprintf(buf, sizeof buf, "%03d", t.micros % 1000);
    out += buf;
  }
  return out;
}

WidgetPtr MonitoringInformation::build(BuildContext& context) const {
  const Json& queue = field(summary, "queueLength");
  const Json& admin = field(summary, "administratorEvents");
  const Json& overflow = field(summary, "processBufferOverflow");
  const Json& error = field(summary, "error");

  Widgets rows{
      infoRow("Raport danych", "Co godzinę"),
      infoRow("Sprawdzanie zmian", "Co minutę"),
      infoRow("Zdarzenia do wysłania", queue.is_null() ? Json(0) : queue),
      infoRow("Uruchomienia administratora", admin.is_string() && admin.get_ref<const std::string&>() == "process_tokens"
                                                 ? "Procesy z bieżącego konta Windows"
                                                 : "Oczekiwanie na obserwację procesów"),
      smallText("Zakres: procesy z bieżącego konta Windows. Nowe okna są obserwowane na bieżąco, a procesy "
                "sprawdzane co 2 sekundy."),
  };
  // Only integers count; the watcher never stores anything else here.
  bool overflowed = overflow.is_number_unsigned() ? overflow.get<std::uint64_t>() > 0
                                                  : overflow.is_number_integer() && overflow.get<std::int64_t>() > 0;
  if (overflowed)
    rows.push_back(smallText("Pominięte obserwacje po przepełnieniu bufora procesów: " + textForm(overflow),
                             panel::orange));
  rows.push_back(make<Padding>(
      EdgeInsets::symmetric(0, 8),
      smallText("Alarmy: bateria ≤20% (krytyczny ≤10%), wolny RAM i dysk ≤10% (krytyczny ≤5%). Zdarzenia są "
                "zapisywane lokalnie i ponawiane po odzyskaniu połączenia.",
                panel::labelText)));
  if (!error.is_null())
    rows.push_back(make<Text>(textForm(error), TextStyle{.color = context.theme().colors.error}));

  const Json& history = field(summary, "history");
  Widgets events;
  std::size_t shown = 0;
  if (history.is_array())
    for (const Json& event : history) {
      if (shown == kMaxEvents) break;
      events.push_back(eventRow(event));
      ++shown;
    }
  if (events.empty())
    events.push_back(make<Padding>(
        EdgeInsets{16, 0, 16, 12},
        make<Text>("Brak zarejestrowanych zmian. Pierwszy odczyt tworzy punkt odniesienia dla aplikacji i ustawień.",
                   TextStyle{.size = 12, .color = panel::labelText})));

  auto tile = std::make_shared<ExpansionTile>(
      make<Icon>(icons::history, 24, brand::primary), make<Text>("Ostatnie zdarzenia", TextStyle{.weight = 500}),
      make<Text>(std::to_string(shown) + " ostatnich zapisów", TextStyle{.size = 12, .color = panel::labelText}),
      std::move(events));
  tile->key = kEventsTileKey;
  return make<Column>(
      Widgets{make<InformationSection>("Raporty i zdarzenia", icons::notificationsActive, std::move(rows)),
              make<Card>(tile)},
      layout::kGap, CrossAxis::stretch);
}

}  // namespace quorvel::ui
