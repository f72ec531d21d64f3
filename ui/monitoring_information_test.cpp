#include "ui/monitoring_information.h"

#include <gtest/gtest.h>

#include "common/testing/time_zone.h"

#include <cstdlib>
#include <ctime>

#include "common/time.h"
#include "toolkit/tester.h"
#include "ui/brand.h"
#include "ui/device_information.h"
#include "ui/testing/fed_panel.h"

namespace quorvel::ui {
namespace {

using namespace tk;

constexpr const char* kReadError = "Nie udało się odczytać lokalnej historii zdarzeń.";
constexpr const char* kEmptyHistory =
    "Brak zarejestrowanych zmian. Pierwszy odczyt tworzy punkt odniesienia dla aplikacji i ustawień.";
constexpr const char* kOverflow = "Pominięte obserwacje po przepełnieniu bufora procesów: ";
constexpr const char* kWatching = "Procesy z bieżącego konta Windows";
constexpr const char* kWaiting = "Oczekiwanie na obserwację procesów";

// The summary the screen would hand the panel.
struct Panel : testing::FedPanel<MonitoringInformation> {
  explicit Panel(Json summary) : FedPanel(std::move(summary), Size{640, 700}) {}
  void openEvents() {
    Element* tile = Tester::need(t().findKey(MonitoringInformation::kEventsTileKey), "events tile");
    if (!ExpansionTile::isOpen(*tile)) t().tap(tile);
  }
};

std::string valueText(Tester& t, const std::string& label) {
  Element* l = Tester::need(t.findText(label), label);
  return l->parent()->parent()->child(1).child(0).widgetAs<Text>()->text;
}

Json event(const std::string& title, const Json& severity = "info",
           const Json& occurredAt = "2025-01-15T10:20:30.123Z") {
  Json e = {{"id", "e-" + title}, {"type", "test"}, {"title", title}, {"message", "Treść " + title}};
  if (!severity.is_null()) e["severity"] = severity;
  if (!occurredAt.is_null()) e["occurredAt"] = occurredAt;
  return e;
}

struct EventRow {
  char32_t icon;
  Color color;
  std::string title, subtitle;
};

std::vector<EventRow> eventRows(Tester& t) {
  std::vector<EventRow> out;
  for (Element* r : t.findType<ListRow>()) {
    const Icon* icon = r->child(0).widgetAs<Icon>();
    out.push_back({icon->codePoint, icon->resolvedColor(r->child(0)), r->child(1).widgetAs<Text>()->text,
                   r->child(2).widgetAs<Text>()->text});
  }
  return out;
}

TEST(MonitoringInformation, SummaryForms) {
  struct Case {
    const char* name;
    Json summary;
    const char* queue;
    const char* admin;
    const char* overflow;  // nullptr: no line
    const char* error;     // nullptr: no line
  } cases[] = {
      {"normal",
       {{"queueLength", 5}, {"history", Json::array()}, {"lastObservedAt", nullptr},
        {"administratorEvents", "process_tokens"}, {"processBufferOverflow", 0}},
       "5", kWatching, nullptr, nullptr},
      {"empty", Json::object(), "0", kWaiting, nullptr, nullptr},
      {"error form", {{"error", kReadError}}, "0", kWaiting, nullptr, kReadError},
      {"overflow", {{"processBufferOverflow", 3}, {"administratorEvents", "process_tokens"}}, "0", kWatching, "3",
       nullptr},
      {"unavailable", {{"administratorEvents", "unavailable"}}, "0", kWaiting, nullptr, nullptr},
      {"null values",
       {{"administratorEvents", nullptr}, {"queueLength", nullptr}, {"processBufferOverflow", nullptr},
        {"error", nullptr}},
       "0", kWaiting, nullptr, nullptr},
      // Parsed from the file, counts are unsigned.
      {"parsed", Json::parse(R"({"queueLength":4,"processBufferOverflow":3,"administratorEvents":"process_tokens"})"),
       "4", kWatching, "3", nullptr},
      {"odd overflow", {{"processBufferOverflow", "7"}, {"queueLength", 0}}, "0", kWaiting, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Panel p(c.summary);
    Tester& t = p.t();
    EXPECT_TRUE(t.hasText("Raporty i zdarzenia"));
    EXPECT_EQ(valueText(t, "Raport danych"), "Co godzinę");
    EXPECT_EQ(valueText(t, "Sprawdzanie zmian"), "Co minutę");
    EXPECT_EQ(valueText(t, "Zdarzenia do wysłania"), c.queue);
    EXPECT_EQ(valueText(t, "Uruchomienia administratora"), c.admin);
    EXPECT_TRUE(t.hasText("Zakres: procesy z bieżącego konta Windows. Nowe okna są obserwowane na bieżąco, a "
                          "procesy sprawdzane co 2 sekundy."));
    Element* alarms = t.findText(
        "Alarmy: bateria ≤20% (krytyczny ≤10%), wolny RAM i dysk ≤10% (krytyczny ≤5%). Zdarzenia są zapisywane "
        "lokalnie i ponawiane po odzyskaniu połączenia.");
    ASSERT_TRUE(alarms);
    EXPECT_EQ(Text::resolvedStyle(*alarms).color, 0xFF7184A0u);
    EXPECT_EQ(Text::resolvedStyle(*alarms).size, 11);

    Element* overflow = t.findTextContaining(kOverflow);
    ASSERT_EQ(overflow != nullptr, c.overflow != nullptr);
    if (overflow) {
      EXPECT_EQ(overflow->widgetAs<Text>()->text, std::string(kOverflow) + c.overflow);
      EXPECT_EQ(Text::resolvedStyle(*overflow).color, 0xFFEF6C00u);
      EXPECT_EQ(Text::resolvedStyle(*overflow).size, 11);
      EXPECT_LT(overflow->rect.y, alarms->rect.y);
    }
    Element* error = c.error ? t.findText(c.error) : nullptr;
    EXPECT_EQ(error != nullptr, c.error != nullptr);
    if (error) {
      EXPECT_EQ(Text::resolvedStyle(*error).color, brand::error);
      EXPECT_GT(error->rect.y, alarms->rect.bottom());
    }
    EXPECT_FALSE(t.hasText("null"));

    EXPECT_TRUE(t.hasText("Ostatnie zdarzenia"));
    EXPECT_TRUE(t.hasText("0 ostatnich zapisów"));
    EXPECT_FALSE(t.hasText(kEmptyHistory));  // closed when first shown
    p.openEvents();
    EXPECT_TRUE(t.hasText(kEmptyHistory));
    EXPECT_TRUE(t.findType<ListRow>().empty());
  }
}

TEST(MonitoringInformation, AlarmTextHasRoomAboveAndBelow) {
  Panel p(Json::object());
  Element* alarms = p.t().findTextContaining("Alarmy: ");
  ASSERT_TRUE(alarms);
  const Padding* pad = alarms->parent()->widgetAs<Padding>();
  ASSERT_TRUE(pad);
  EXPECT_EQ(pad->insets.top, 8);
  EXPECT_EQ(pad->insets.bottom, 8);
}

TEST(MonitoringInformation, AtMostTwentyEventsInStoredOrder) {
  struct Case {
    int events;
    std::size_t rows;
    const char* subtitle;
  } cases[] = {{25, 20, "20 ostatnich zapisów"}, {20, 20, "20 ostatnich zapisów"}, {1, 1, "1 ostatnich zapisów"},
               {2, 2, "2 ostatnich zapisów"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.events);
    Json history = Json::array();
    for (int i = 0; i < c.events; ++i) history.push_back(event("Zdarzenie " + std::to_string(i)));
    Panel p(Json{{"history", history}});
    EXPECT_TRUE(p.t().hasText(c.subtitle));
    p.openEvents();
    auto rows = eventRows(p.t());
    ASSERT_EQ(rows.size(), c.rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].title, "Zdarzenie " + std::to_string(i));
    EXPECT_FALSE(p.t().hasText(kEmptyHistory));
  }
}

TEST(MonitoringInformation, SeverityIconsAndColours) {
  struct Case {
    Json severity;
    char32_t icon;
    Color color;
  } cases[] = {
      {"critical", icons::errorOutline, 0xFFEF6C00}, {"warning", icons::warningAmber, 0xFFEF6C00},
      {"info", icons::infoOutline, 0xFF1769D2},      {"notice", icons::infoOutline, 0xFFEF6C00},
      {Json(), icons::infoOutline, 0xFFEF6C00},      {"INFO", icons::infoOutline, 0xFFEF6C00},
  };
  Json history = Json::array();
  for (const auto& c : cases) history.push_back(event("t", c.severity));
  Panel p(Json{{"history", history}});
  p.openEvents();
  auto rows = eventRows(p.t());
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].severity.dump());
    EXPECT_EQ(rows[i].icon, cases[i].icon);
    EXPECT_EQ(rows[i].color, cases[i].color);
  }
  Element* row = p.t().findType<ListRow>()[0];
  EXPECT_EQ(Text::resolvedStyle(row->child(1)).size, 12);
  EXPECT_EQ(Text::resolvedStyle(row->child(2)).size, 11);
}

TEST(MonitoringInformation, EventSubtitleIsMessageAndLocalTime) {
  // Texts that need no time zone: unreadable, or without a zone (taken as local).
  struct Case {
    Json occurredAt;
    const char* time;
  } cases[] = {
      {"bad", ""},
      {Json(), ""},
      {12345, ""},
      {"2025-01-15T10:20:30", "2025-01-15 10:20:30.000"},
      {"2025-01-15T10:20:30.5", "2025-01-15 10:20:30.500"},
      {"2025-01-15T10:20:30.123456", "2025-01-15 10:20:30.123456"},
      {"2025-01-15T10:20:30.000001", "2025-01-15 10:20:30.000001"},
      {"2025-01-15", "2025-01-15 00:00:00.000"},
  };
  Json history = Json::array();
  for (const auto& c : cases) history.push_back(event("t", "info", c.occurredAt.is_null() ? Json() : c.occurredAt));
  // event() leaves a null time out; put the explicit null back for that case.
  history[1]["occurredAt"] = nullptr;
  Panel p(Json{{"history", history}});
  p.openEvents();
  auto rows = eventRows(p.t());
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].subtitle, std::string("Treść t\n") + cases[i].time) << cases[i].occurredAt.dump();
}

TEST(MonitoringInformation, MissingTitleAndMessageReadNull) {
  Panel p(Json{{"history", Json::array({Json{{"severity", "info"}}})}});
  p.openEvents();
  auto rows = eventRows(p.t());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "null");
  EXPECT_EQ(rows[0].subtitle, "null\n");
}

TEST(MonitoringInformation, TileStaysOpenAcrossNewSummaries) {
  Panel p(Json{{"history", Json::array({event("A")})}});
  p.openEvents();
  p.replace(Json{{"queueLength", 2}, {"history", Json::array({event("B"), event("A")})}});
  EXPECT_TRUE(ExpansionTile::isOpen(*p.t().findKey(MonitoringInformation::kEventsTileKey)));
  EXPECT_EQ(eventRows(p.t()).size(), 2u);
  EXPECT_TRUE(p.t().hasText("2 ostatnich zapisów"));
  EXPECT_EQ(valueText(p.t(), "Zdarzenia do wysłania"), "2");
}

#ifndef _WIN32
using quorvel::testing::WithTimeZone;
#endif

TEST(LocalTimeText, ZonedTimesConvertToLocal) {
#ifndef _WIN32
  WithTimeZone tz("<+01>-1");  // one hour east of UTC, no summer time
#else
  // Windows takes the zone from the system; Wine from its TZ when the wineserver starts.
  if (toLocal(parseIso("2025-07-15T10:00:00Z")->utc).hour != 11 || toLocal(parseIso("2025-01-15T10:00:00Z")->utc).hour != 11)
    GTEST_SKIP() << "the computer is not one hour east of UTC all year (run with TZ=\"<+01>-1\")";
#endif
  struct Case {
    const char* iso;
    const char* local;
  } cases[] = {
      {"2025-01-15T10:20:30.123Z", "2025-01-15 11:20:30.123"},
      {"2025-01-15T10:20:30.123456Z", "2025-01-15 11:20:30.123456"},
      {"2025-01-15T10:20:30Z", "2025-01-15 11:20:30.000"},
      {"2025-01-15T10:20:30.123+03:00", "2025-01-15 08:20:30.123"},
      {"2025-12-31T23:30:00.000Z", "2026-01-01 00:30:00.000"},
      {"2025-01-15T10:20:30", "2025-01-15 10:20:30.000"},
      {"bad", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(localTimeText(c.iso), c.local) << c.iso;

  // Both fraction lengths side by side in one list, as device and process events give them.
  Panel p(Json{{"history", Json::array({event("proces", "warning", "2025-01-15T10:20:30.123Z"),
                                        event("dysk", "critical", "2025-01-15T10:20:30.123456Z")})}});
  p.openEvents();
  auto rows = eventRows(p.t());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].subtitle, "Treść proces\n2025-01-15 11:20:30.123");
  EXPECT_EQ(rows[1].subtitle, "Treść dysk\n2025-01-15 11:20:30.123456");
}

}  // namespace
}  // namespace quorvel::ui
