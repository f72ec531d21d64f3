#include "agent/device_events.h"

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Successive reports differ in "observedAt" like real ones.
class Reports {
 public:
  Json next(Json fields = Json::object()) {
    Json report = Json::object();
    report["schemaVersion"] = 1;
    report["observedAt"] = "2025-01-15T10:00:" + std::string(count_ < 10 ? "0" : "") +
                           std::to_string(count_) + ".000Z";
    ++count_;
    report["osName"] = "Windows 11 Pro";
    report["osVersion"] = "23H2";
    report["osBuild"] = "22631";
    for (auto& [k, v] : fields.items()) report[k] = v;
    return report;
  }

 private:
  int count_ = 0;
};

Json battery(Json percent, std::optional<bool> charging = std::nullopt) {
  Json power = Json::object();
  if (!percent.is_null()) power["batteryPercent"] = percent;
  if (charging) power["charging"] = *charging;
  return {{"power", power}};
}

Json softwareReport(Json software, const char* status = "ok") {
  return {{"software", std::move(software)}, {"collectionStatus", {{"software", status}}}};
}

Json app(const std::string& name, Json version, Json package = nullptr) {
  Json a = {{"name", name}};
  if (!version.is_null()) a["version"] = version;
  if (!package.is_null()) a["packageName"] = package;
  return a;
}

// The events one observation added to the queue, oldest first.
std::vector<Json> observe(Json& state, const Json& report, const Clock& clock) {
  const std::size_t before = state.contains("queue") ? state["queue"].size() : 0;
  observeDevice(state, report, clock);
  const Json& queue = state["queue"];
  return {queue.begin() + static_cast<std::ptrdiff_t>(before), queue.end()};
}

std::vector<std::string> kinds(const std::vector<Json>& events) {
  std::vector<std::string> out;
  for (const Json& e : events) out.push_back(e["details"]["kind"].get<std::string>());
  return out;
}

class DeviceEvents : public ::testing::Test {
 protected:
  FakeClock clock{1736935200123456};
  Reports reports;
  Json state = Json::object();
};

TEST(FormatTenths, RoundsTheExactBinaryValue) {
  const struct {
    Json value;
    const char* text;
  } cases[] = {
      {18, "18.0"},
      {0, "0.0"},
      {100, "100.0"},
      {2.25, "2.3"},    // an exact half goes up (printf would give 2.2)
      {0.25, "0.3"},
      {-2.25, "-2.3"},
      {0.35, "0.3"},    // 0.34999999999999997...: no half at all
      {0.95, "0.9"},    // 0.94999999999999995...
      {2.35, "2.4"},    // 2.35000000000000008...
      {0.05, "0.1"},
      {99.95, "100.0"},
      {12.5, "12.5"},
      {10.000000000000002, "10.0"},
      {100.0 / 3, "33.3"},
      {1e-300, "0.0"},
      {0.0, "0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatTenths(c.value), c.text) << c.value.dump();
}

TEST(TextIndex, KeepsOrderAndFindsPastItsFirstSize) {
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) texts.push_back("text-" + std::to_string(i));
  TextIndex index(3);
  for (const auto& t : texts) EXPECT_TRUE(index.add(t));
  EXPECT_FALSE(index.add("text-500"));
  ASSERT_EQ(index.size(), 1000u);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(index.find(texts[i]), i);
    EXPECT_EQ(index[i], texts[i]);
  }
  EXPECT_FALSE(index.contains("text-1000"));
  EXPECT_FALSE(index.contains(""));
}

TEST(ReserveKeys, KeepsEntriesInOrder) {
  Json object = Json::parse(R"({"b":[1,2],"a":"x","c":{"d":null}})");
  const Json before = object;
  reserveKeys(object, 10);
  EXPECT_GE(object.get_ref<Json::object_t&>().capacity(), 13u);
  EXPECT_EQ(encodeJson(object), encodeJson(before));
  object["e"] = 1;
  EXPECT_EQ(encodeJson(object), R"({"b":[1,2],"a":"x","c":{"d":null},"e":1})");
}

TEST_F(DeviceEvents, BatterySequenceFollowsTheHysteresis) {
  const struct {
    int reading;
    int level;  // -1: no event
    int previous;
    const char* title;
    const char* severity;
  } steps[] = {
      {100, -1, 0, nullptr, nullptr},
      {18, 1, 0, "Bateria — niski poziom", "warning"},
      {22, -1, 0, nullptr, nullptr},
      {26, 0, 1, "Bateria — powrót do normy", "info"},
      {9, 2, 0, "Bateria — poziom krytyczny", "critical"},
      {14, -1, 0, nullptr, nullptr},
      {16, 1, 2, "Bateria — niski poziom", "warning"},
  };
  for (const auto& s : steps) {
    const auto events = observe(state, reports.next(battery(s.reading)), clock);
    if (s.level < 0) {
      EXPECT_TRUE(events.empty()) << s.reading;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << s.reading;
    const Json& e = events[0];
    EXPECT_EQ(e["title"], s.title);
    EXPECT_EQ(e["severity"], s.severity);
    EXPECT_EQ(e["message"], "Odczyt: " + std::to_string(s.reading) +
                                ".0%. Zmiana wykryta podczas monitorowania.");
    EXPECT_EQ(e["details"], Json::parse(R"({"kind":"battery","detection":"observation","value":)" +
                                        std::to_string(s.reading) + R"(,"previousLevel":)" +
                                        std::to_string(s.previous) + R"(,"level":)" +
                                        std::to_string(s.level) + "}"));
    EXPECT_TRUE(e["details"]["value"].is_number_integer());
  }
  EXPECT_EQ(state["conditions"], Json({{"battery", 1}}));
}

TEST_F(DeviceEvents, BatteryBoundsAndInvalidReadings) {
  const struct {
    Json stored;  // level before, or null for a fresh state
    Json reading;
    std::optional<int> level;  // stored afterwards; nullopt: no condition kept
    bool event;
  } cases[] = {
      {nullptr, 20, 1, true},        {nullptr, 10, 2, true},
      {nullptr, 0, 2, true},         {nullptr, 100, 0, false},
      {nullptr, 15, 1, true},        {nullptr, 21, 0, false},
      {1, 25, 1, false},             {1, 25.5, 0, true},
      {2, 15, 2, false},             {2, 15.5, 1, true},
      {nullptr, 100.5, std::nullopt, false}, {nullptr, -1, std::nullopt, false},
      {1, 100.5, 1, false},          {2, -1, 2, false},
      {nullptr, "50", std::nullopt, false},  {nullptr, true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    Json s = Json::object();
    if (!c.stored.is_null()) s["conditions"] = {{"battery", c.stored}};
    const auto events = observe(s, reports.next(battery(c.reading)), clock);
    const std::string what = "stored " + c.stored.dump() + " reading " + c.reading.dump();
    EXPECT_EQ(events.size(), c.event ? 1u : 0u) << what;
    if (c.level) {
      EXPECT_EQ(s["conditions"]["battery"], *c.level) << what;
    } else {
      EXPECT_FALSE(s["conditions"].contains("battery")) << what;
    }
    if (c.event) {
      EXPECT_EQ(events[0]["details"]["previousLevel"], c.stored.is_null() ? Json(0) : c.stored);
    }
  }
}

TEST_F(DeviceEvents, MemoryThresholdAndUnusableFigures) {
  auto events = observe(state, reports.next({{"memoryBytes", 1000}, {"freeMemoryBytes", 100}}), clock);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["title"], "Wolna pamięć RAM — niski poziom");
  EXPECT_EQ(events[0]["message"], "Odczyt: 10.0%. Zmiana wykryta podczas monitorowania.");
  EXPECT_TRUE(events[0]["details"]["value"].is_number_float());
  EXPECT_EQ(events[0]["details"]["value"], 10.0);

  // 12 % stays low after low; 12.5 % is back to normal.
  EXPECT_TRUE(observe(state, reports.next({{"memoryBytes", 1000}, {"freeMemoryBytes", 120}}), clock).empty());
  events = observe(state, reports.next({{"memoryBytes", 8}, {"freeMemoryBytes", 1}}), clock);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["message"], "Odczyt: 12.5%. Zmiana wykryta podczas monitorowania.");
  EXPECT_EQ(events[0]["details"]["level"], 0);

  for (const Json& figures : {Json{{"memoryBytes", 100}, {"freeMemoryBytes", 101}},
                              Json{{"memoryBytes", 0}, {"freeMemoryBytes", 0}},
                              Json{{"memoryBytes", -5}, {"freeMemoryBytes", -6}},
                              Json{{"memoryBytes", "100"}, {"freeMemoryBytes", 1}},
                              Json{{"memoryBytes", 100}}}) {
    Json s = Json::object();
    EXPECT_TRUE(observe(s, reports.next(figures), clock).empty()) << figures.dump();
    EXPECT_FALSE(s["conditions"].contains("memory")) << figures.dump();
  }
}

TEST_F(DeviceEvents, DisksInReportOrderWithTheirNames) {
  const Json disks = Json::parse(R"([
    {"name": "C:\\", "totalBytes": 1000, "freeBytes": 40},
    "not a disk",
    {"name": "D:\\", "totalBytes": 1000, "freeBytes": 1001},
    {"name": "E:\\", "totalBytes": 0, "freeBytes": 0},
    {"name": "F:\\", "totalBytes": 200, "freeBytes": 18},
    {"totalBytes": 100, "freeBytes": 100}
  ])");
  const auto events = observe(state, reports.next({{"disks", disks}}), clock);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["title"], "Wolne miejsce na C:\\ — poziom krytyczny");
  EXPECT_EQ(events[0]["details"],
            Json::parse(R"({"kind":"disk:C:\\","detection":"observation","value":4.0,"previousLevel":0,"level":2})"));
  EXPECT_EQ(events[1]["title"], "Wolne miejsce na F:\\ — niski poziom");
  EXPECT_EQ(events[1]["message"], "Odczyt: 9.0%. Zmiana wykryta podczas monitorowania.");
  EXPECT_EQ(state["conditions"],
            Json::parse(R"({"disk:C:\\":2,"disk:F:\\":1,"disk:null":0})"));

  // A disk that is gone keeps its level.
  observe(state, reports.next(), clock);
  EXPECT_EQ(state["conditions"]["disk:C:\\"], 2);
}

TEST_F(DeviceEvents, ChargingChangesAfterTheFirstValue) {
  EXPECT_TRUE(observe(state, reports.next(battery(80, false)), clock).empty());
  EXPECT_EQ(state["baseline"]["charging"], false);

  auto events = observe(state, reports.next(battery(80, true)), clock);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["title"], "Ładowanie baterii: włączono");
  EXPECT_EQ(events[0]["message"], "Wykryto zmianę stanu urządzenia.");
  EXPECT_EQ(events[0]["severity"], "info");
  EXPECT_EQ(events[0]["details"], Json::parse(R"({"kind":"charging","detection":"observation"})"));

  // No charging value: the baseline keeps the last one.
  EXPECT_TRUE(observe(state, reports.next(), clock).empty());
  EXPECT_TRUE(observe(state, reports.next(battery(nullptr)), clock).empty());
  EXPECT_EQ(state["baseline"]["charging"], true);
  events = observe(state, reports.next(battery(80, false)), clock);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["title"], "Ładowanie baterii: wyłączono");
}

TEST_F(DeviceEvents, ComputerWithoutBatteryRaisesNoBatteryEvents) {
  for (int i = 0; i < 3; ++i) observe(state, reports.next({{"memoryBytes", 1000}, {"freeMemoryBytes", 500}}), clock);
  EXPECT_TRUE(state["queue"].empty());
  EXPECT_FALSE(state["baseline"].contains("charging"));
  EXPECT_FALSE(state["conditions"].contains("battery"));
}

TEST_F(DeviceEvents, BuildChangeAloneRaisesOsUpdate) {
  EXPECT_TRUE(observe(state, reports.next(), clock).empty());
  EXPECT_EQ(state["baseline"]["os"], "Windows 11 Pro|23H2|22631");
  const auto events = observe(state, reports.next({{"osBuild", "22635"}}), clock);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["title"], "Zmiana wersji systemu");
  EXPECT_EQ(events[0]["message"], "Wykryto nową wersję lub kompilację systemu.");
  EXPECT_EQ(events[0]["details"], Json::parse(R"({"kind":"os_update","detection":"observation",
      "previous":"Windows 11 Pro|23H2|22631","current":"Windows 11 Pro|23H2|22635"})"));

  // Missing parts are empty, other values in text form.
  Json report = reports.next();
  report.erase("osVersion");
  report["osBuild"] = 22635;
  observe(state, report, clock);
  EXPECT_EQ(state["baseline"]["os"], "Windows 11 Pro||22635");
}

TEST_F(DeviceEvents, OsNameChangeRestartsTheApplicationBaseline) {
  observe(state, reports.next(softwareReport(Json::array({app("Editor", "1.0")}))), clock);
  Json changed = reports.next(softwareReport(Json::array({app("Editor", "2.0"), app("Viewer", "3")})));
  changed["osName"] = "Windows 11 Enterprise";
  auto events = observe(state, changed, clock);
  EXPECT_EQ(kinds(events), std::vector<std::string>{"os_update"});
  EXPECT_EQ(state["baseline"]["softwareScope"], "Windows 11 Enterprise");

  Json later = reports.next(softwareReport(Json::array({app("Editor", "2.1"), app("Viewer", "3")})));
  later["osName"] = "Windows 11 Enterprise";
  events = observe(state, later, clock);
  ASSERT_EQ(kinds(events), std::vector<std::string>{"application_updated"});
  EXPECT_EQ(events[0]["message"], "Editor: 2.0 → 2.1");
}

TEST_F(DeviceEvents, ApplicationsInstalledUpdatedAndRemoved) {
  observe(state, reports.next(softwareReport(Json::array(
                     {app("Editor", "1.0", "vendor.editor"), app("Old Tool", "4"), app("Same", "1")}))),
          clock);
  EXPECT_TRUE(state["queue"].empty());  // the first snapshot is only recorded

  const auto events = observe(
      state,
      reports.next(softwareReport(Json::array(
          {app("Same", "1"), app("New App", nullptr), app("Editor Pro", "2.0", "vendor.editor"),
           Json{{"name", "Tool"}, {"version", "7"}, {"packageName", nullptr}}, Json("junk"), app("", "1"), Json{{"name", 5}}}))),
      clock);
  ASSERT_EQ(kinds(events), (std::vector<std::string>{"application_installed", "application_updated",
                                                     "application_installed", "application_removed"}));
  EXPECT_EQ(events[0]["title"], "Wykryto instalację aplikacji");
  EXPECT_EQ(events[0]["message"], "New App ");
  EXPECT_EQ(events[0]["details"], Json::parse(R"({"kind":"application_installed","detection":"observation",
      "package":"New App","application":{"name":"New App","version":""}})"));
  EXPECT_EQ(events[1]["title"], "Wykryto aktualizację aplikacji");
  EXPECT_EQ(events[1]["message"], "Editor Pro: 1.0 → 2.0");
  EXPECT_EQ(events[1]["details"]["package"], "vendor.editor");
  EXPECT_EQ(events[1]["details"]["application"], Json::parse(R"({"name":"Editor Pro","version":"2.0"})"));
  EXPECT_EQ(events[2]["message"], "Tool 7");
  EXPECT_EQ(events[3]["title"], "Aplikacja zniknęła z odczytu");
  EXPECT_EQ(events[3]["message"], "Old Tool — wykryto usunięcie lub zmianę widoczności aplikacji.");
  EXPECT_EQ(events[3]["details"]["application"], Json::parse(R"({"name":"Old Tool","version":"4"})"));
  EXPECT_EQ(state["baseline"]["software"], Json::parse(R"({"Same":{"name":"Same","version":"1"},
      "New App":{"name":"New App","version":""},"vendor.editor":{"name":"Editor Pro","version":"2.0"},
      "Tool":{"name":"Tool","version":"7"}})"));
}

TEST_F(DeviceEvents, DuplicateKeysKeepTheLaterEntryAtTheEarlierPlace) {
  observe(state, reports.next(softwareReport(Json::array({app("A", "1", "pkg"), app("B", "1")}))), clock);
  const auto events = observe(
      state,
      reports.next(softwareReport(Json::array({app("A", "1", "pkg"), app("B", "1"), app("A2", "2", "pkg")}))),
      clock);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["message"], "A2: 1 → 2");
  EXPECT_EQ(encodeJson(state["baseline"]["software"]),
            R"({"pkg":{"name":"A2","version":"2"},"B":{"name":"B","version":"1"}})");
}

TEST_F(DeviceEvents, UnchangedListStillStoresTheSnapshotForm) {
  observe(state, reports.next(softwareReport(Json::array({app("A", "1"), app("B", 2)}))), clock);
  const Json stored = state["baseline"]["software"];
  EXPECT_TRUE(observe(state, reports.next(softwareReport(Json::array({app("A", "1"), app("B", 2)}))), clock).empty());
  EXPECT_EQ(encodeJson(state["baseline"]["software"]), encodeJson(stored));

  // A stored entry of another shape or type compares by version but is replaced.
  state["baseline"]["software"] = Json::parse(R"({"A":{"version":"1","name":"A","x":1},"B":{"name":"B","version":2.0}})");
  EXPECT_TRUE(observe(state, reports.next(softwareReport(Json::array({app("A", "1"), app("B", 2)}))), clock).empty());
  EXPECT_EQ(encodeJson(state["baseline"]["software"]), encodeJson(stored));
}

TEST_F(DeviceEvents, IncompleteListsKeepTheStoredSnapshot) {
  observe(state, reports.next(softwareReport(Json::array({app("A", "1")}))), clock);
  const Json stored = state["baseline"]["software"];
  for (const Json& fields :
       {softwareReport(Json::array({app("B", "1")}), "partial"),
        softwareReport(Json::array({app("B", "1")}), "unavailable"),
        Json{{"collectionStatus", {{"software", "unavailable"}}}},
        Json{{"software", "not a list"}}}) {
    EXPECT_TRUE(observe(state, reports.next(fields), clock).empty()) << fields.dump();
    EXPECT_EQ(state["baseline"]["software"], stored);
  }
}

TEST_F(DeviceEvents, OneObservationKeepsTheEventOrder) {
  observe(state, reports.next(battery(90, false)), clock);
  observe(state, reports.next(softwareReport(Json::array({app("Gone", "1"), app("Kept", "1")}))), clock);
  Json report = reports.next(battery(5, true));
  report["memoryBytes"] = 100;
  report["freeMemoryBytes"] = 1;
  report["disks"] = Json::parse(R"([{"name":"D:\\","totalBytes":10,"freeBytes":1},{"name":"C:\\","totalBytes":10,"freeBytes":0}])");
  report["osBuild"] = "26100";
  report["software"] = Json::array({app("Kept", "2"), app("Added", "1")});
  report["collectionStatus"] = {{"software", "ok"}};
  const auto events = observe(state, report, clock);
  const std::vector<std::string> expected{"battery",   "memory",    "disk:D:\\",
                                          "disk:C:\\", "charging",  "os_update",
                                          "application_updated", "application_installed",
                                          "application_removed"};
  EXPECT_EQ(kinds(events), expected);
  std::vector<Json> history(state["history"].begin(), state["history"].end());
  std::reverse(history.begin(), history.end());
  EXPECT_EQ(history, events);  // newest first in the history

  const std::regex id("app-1736935200123456-(0|[1-9][0-9]*)");
  for (const Json& e : events) {
    EXPECT_EQ(encodeJson(e).rfind(R"({"eventId":)", 0), 0u);
    std::vector<std::string> keys;
    for (auto& [k, v] : e.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"eventId", "occurredAt", "severity", "title", "message", "details"}));
    EXPECT_TRUE(std::regex_match(e["eventId"].get<std::string>(), id)) << e["eventId"];
    EXPECT_EQ(e["occurredAt"], report["observedAt"]);
  }
  EXPECT_EQ(state["lastObservedAt"], report["observedAt"]);
}

TEST_F(DeviceEvents, FullQueueDiscardsTheWholeObservation) {
  observe(state, reports.next(battery(90, false)), clock);
  state["queue"] = Json::array();
  for (int i = 0; i < 1999; ++i) state["queue"].push_back({{"encrypted", {{"i", i}}}});
  state["unknownKey"] = {1, 2};
  const Json before = state;
  // Two changes: the first fits, the second does not.
  EXPECT_THROW(observeDevice(state, reports.next(battery(9, true)), clock), EventQueueFull);
  EXPECT_EQ(state, before);

  state["queue"].erase(state["queue"].begin());
  observeDevice(state, reports.next(battery(9, true)), clock);
  EXPECT_EQ(state["queue"].size(), 2000u);
  EXPECT_EQ(state["unknownKey"], Json({1, 2}));
}

TEST_F(DeviceEvents, HistoryIsCutButTheQueueIsNot) {
  state["history"] = Json::array();
  state["queue"] = Json::array();
  for (int i = 0; i < 100; ++i) {
    state["history"].push_back({{"eventId", "old-" + std::to_string(i)}});
    state["queue"].push_back({{"eventId", "old-" + std::to_string(i)}});
  }
  observe(state, reports.next(battery(5, true)), clock);
  observe(state, reports.next(battery(50, false)), clock);
  EXPECT_EQ(state["history"].size(), 100u);
  EXPECT_EQ(state["queue"].size(), 103u);
  EXPECT_EQ(state["history"][0]["details"]["kind"], "charging");
  EXPECT_EQ(state["history"][1]["details"]["kind"], "battery");
  EXPECT_EQ(state["history"][2]["details"]["kind"], "battery");
  EXPECT_EQ(state["history"][3]["eventId"], "old-0");
  EXPECT_EQ(state["history"][99]["eventId"], "old-96");
}

TEST_F(DeviceEvents, MalformedInputChangesNothing) {
  const Json good = reports.next(battery(5));
  auto withReport = [&](const char* key, Json value) {
    Json r = good;
    r[key] = std::move(value);
    return r;
  };
  Json missingTime = good;
  missingTime.erase("observedAt");
  const struct {
    const char* what;
    Json state;
    Json report;
  } cases[] = {
      {"observedAt a number", Json::object(), withReport("observedAt", 5)},
      {"observedAt missing", Json::object(), missingTime},
      {"queue an object", {{"queue", Json::object()}}, good},
      {"history a text", {{"history", "x"}}, good},
      {"baseline an array", {{"baseline", Json::array()}}, good},
      {"conditions a number", {{"conditions", 3}}, good},
      {"level a text", {{"conditions", {{"battery", "1"}}}}, good},
      {"level a fraction", {{"conditions", {{"battery", 1.5}}}}, good},
      {"disks an object", Json::object(), withReport("disks", Json::object())},
  };
  for (const auto& c : cases) {
    Json s = c.state;
    s["lastObservedAt"] = "earlier";
    const Json before = s;
    EXPECT_THROW(observeDevice(s, c.report, clock), TypeFailure) << c.what;
    EXPECT_EQ(s, before) << c.what;
  }
}

TEST_F(DeviceEvents, KeysOfOthersSurvive) {
  state = Json::parse(R"({"registrationId":"app-1-2","extra":true,"baseline":{"mine":1},
      "elevationSeen":["windows-token-1-2"]})");
  observe(state, reports.next(battery(50, true)), clock);
  EXPECT_EQ(state["registrationId"], "app-1-2");
  EXPECT_EQ(state["extra"], true);
  EXPECT_EQ(state["baseline"]["mine"], 1);
  EXPECT_EQ(state["elevationSeen"], Json::array({"windows-token-1-2"}));
  EXPECT_EQ(state["baseline"]["charging"], true);
}

}  // namespace
}  // namespace quorvel
