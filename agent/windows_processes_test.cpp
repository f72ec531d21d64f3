#include "agent/windows_processes.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/device_events.h"
#include "common/errors.h"
#include "common/text.h"

namespace quorvel {
namespace {

using Ids = std::vector<std::string>;

std::string identity(int pid) { return "windows-token-" + std::to_string(pid) + "-133800000000000000"; }

Json entry(int pid, const std::string& path = "C:\\Tools\\admin.exe",
           Json startedAt = "2025-01-15T08:00:00.123Z") {
  return {{"identity", identity(pid)}, {"path", path}, {"startedAt", std::move(startedAt)}, {"pid", pid}};
}

Json snapshot(Json running, Json captured, Json overflow = nullptr) {
  Json s = {{"available", true}, {"running", std::move(running)}, {"captured", std::move(captured)}};
  if (!overflow.is_null()) s["overflow"] = overflow;
  return s;
}

// A state that has already seen one observation.
Json initializedState(Ids seen = {}) {
  Json s = {{"elevationSeen", Json::array()}, {"elevationInitialized", true}};
  for (const auto& id : seen) s["elevationSeen"].push_back(id);
  return s;
}

class AdministratorProcesses : public ::testing::Test {
 protected:
  FakeClock clock{1736935200123456};  // 2025-01-15T10:00:00.123456Z
};

TEST_F(AdministratorProcesses, UnavailableWatcherChangesNothing) {
  const Json stored = Json::parse(R"({"elevationSeen":["x"],"administratorEvents":"process_tokens",
      "processBufferOverflow":4,"queue":[{"details":{"kind":"administrator_monitoring"}}]})");
  for (const Json& snap : {Json{{"available", false}, {"captured", Json::array({entry(1)})}},
                           Json{{"captured", Json::array({entry(1)})}}, Json{{"available", 1}}}) {
    Json state = stored;
    EXPECT_TRUE(observeAdministratorProcesses(state, snap, clock).empty()) << snap.dump();
    EXPECT_EQ(state, stored);
  }
}

TEST_F(AdministratorProcesses, FirstObservationRecordsSilently) {
  Json state = {{"registrationId", "app-1-2"}};
  const Ids acks = observeAdministratorProcesses(
      state, snapshot(Json::array({entry(10), entry(20)}), Json::array({entry(30)})), clock);
  EXPECT_EQ(acks, Ids{identity(30)});
  EXPECT_EQ(state["elevationSeen"], Json(Ids{identity(10), identity(20), identity(30)}));
  EXPECT_EQ(state["elevationInitialized"], true);
  EXPECT_EQ(state["administratorEvents"], "process_tokens");
  EXPECT_EQ(state["processBufferOverflow"], 0);
  EXPECT_EQ(state["queue"], Json::array());
  EXPECT_EQ(state["history"], Json::array());
  EXPECT_EQ(state["registrationId"], "app-1-2");
}

TEST_F(AdministratorProcesses, NewCaptureBecomesOneWarningEvent) {
  Json state = initializedState({identity(10)});
  const Ids acks = observeAdministratorProcesses(
      state, snapshot(Json::array({entry(10)}), Json::array({entry(40, "C:\\x.exe", "2025-01-15T09:30:00.5+02:00")}), 7),
      clock);
  EXPECT_EQ(acks, Ids{identity(40)});
  ASSERT_EQ(state["queue"].size(), 1u);
  const Json expected = Json::parse(R"({"eventId":")" + identity(40) + R"(",
      "occurredAt":"2025-01-15T07:30:00.500Z","severity":"warning",
      "title":"Uruchomiono proces jako administrator","message":"C:\\x.exe",
      "details":{"kind":"administrator_process","detection":"process_token","scope":"current_user",
                 "process":"C:\\x.exe","pid":40,"observedAt":"2025-01-15T10:00:00.123456Z"}})");
  EXPECT_EQ(encodeJson(state["queue"][0]), encodeJson(expected));
  EXPECT_EQ(state["history"], Json::array({expected}));
  EXPECT_EQ(state["elevationSeen"], Json(Ids{identity(10), identity(40)}));
  EXPECT_EQ(state["processBufferOverflow"], 7);

  // Another process's watcher captured it too: no second event.
  const Ids again = observeAdministratorProcesses(state, snapshot(Json::array(), Json::array({entry(40)})), clock);
  EXPECT_EQ(again, Ids{identity(40)});
  EXPECT_EQ(state["queue"].size(), 1u);
}

TEST_F(AdministratorProcesses, RunningAndCapturedProcessGetsOneEvent) {
  Json state = initializedState();
  Json withoutPid = entry(60);
  withoutPid.erase("pid");
  const Ids acks = observeAdministratorProcesses(
      state, snapshot(Json::array({entry(50), "junk", withoutPid}), Json::array({entry(50), entry(70)})), clock);
  EXPECT_EQ(acks, (Ids{identity(50), identity(70)}));
  ASSERT_EQ(state["queue"].size(), 3u);
  EXPECT_EQ(state["queue"][0]["eventId"], identity(50));
  EXPECT_EQ(state["queue"][1]["details"]["pid"], nullptr);
  EXPECT_EQ(state["queue"][2]["eventId"], identity(70));
  EXPECT_EQ(state["history"][0]["eventId"], identity(70));  // newest first
  EXPECT_EQ(state["history"][2]["eventId"], identity(50));
}

TEST_F(AdministratorProcesses, LocalStartTimeIsConvertedToUtc) {
  Json state = initializedState();
  observeAdministratorProcesses(state, snapshot(Json::array({entry(1, "p", "2025-07-01T12:00:00")}), Json::array()), clock);
  CivilTime local;
  local.year = 2025, local.month = 7, local.day = 1, local.hour = 12;
  EXPECT_EQ(state["queue"][0]["occurredAt"], formatIsoUtc(fromLocal(local)));
}

TEST_F(AdministratorProcesses, LongPathsAreCutWithoutSplittingPairs) {
  const struct {
    std::string path;
    std::string cut;
  } cases[] = {
      {std::string(2000, 'a'), std::string(1500, 'a')},
      {std::string(1500, 'b'), std::string(1500, 'b')},
      {std::string(1499, 'c') + "\xF0\x9F\x98\x80" + "d", std::string(1499, 'c')},
      {std::string(1498, 'e') + "\xF0\x9F\x98\x80" + "f", std::string(1498, 'e') + "\xF0\x9F\x98\x80"},
      {std::string(1499, 'g') + "ł" + "h", std::string(1499, 'g') + "ł"},
  };
  int pid = 100;
  for (const auto& c : cases) {
    Json state = initializedState();
    observeAdministratorProcesses(state, snapshot(Json::array(), Json::array({entry(++pid, c.path)})), clock);
    ASSERT_EQ(state["queue"].size(), 1u);
    EXPECT_EQ(state["queue"][0]["message"], c.cut);
    EXPECT_EQ(state["queue"][0]["details"]["process"], c.cut);
    EXPECT_LE(utf16Length(c.cut), 1500u);
  }
}

TEST_F(AdministratorProcesses, InvalidEntriesAreNeitherRecordedNorAcknowledged) {
  const std::string longest(100, 'i');
  const std::string tooLong(101, 'i');
  Json hundred = entry(1);
  hundred["identity"] = longest;
  Json pair = entry(2);  // 99 units plus a pair: 101 units
  pair["identity"] = std::string(99, 'p') + "\xF0\x9F\x98\x80";
  Json longer = entry(3);
  longer["identity"] = tooLong;
  Json numeric = entry(4);
  numeric["identity"] = 4;
  Json noPath = entry(5);
  noPath["path"] = nullptr;
  Json badTime = entry(6, "p", "yesterday");
  Json numberTime = entry(7, "p", 1736935200);
  Json noTime = entry(8);
  noTime.erase("startedAt");

  Json state = initializedState();
  const Ids acks = observeAdministratorProcesses(
      state, snapshot(Json::array(), Json::array({hundred, pair, longer, numeric, noPath, badTime, numberTime, noTime})),
      clock);
  EXPECT_EQ(acks, Ids{longest});
  EXPECT_EQ(state["elevationSeen"], Json(Ids{longest}));
  EXPECT_EQ(state["queue"].size(), 1u);
}

TEST_F(AdministratorProcesses, FullQueueDefersNewIdentities) {
  Json state = initializedState({identity(1)});
  state["queue"] = Json::array();
  for (int i = 0; i < 2000; ++i) state["queue"].push_back({{"encrypted", {{"n", i}}}});
  const Ids acks = observeAdministratorProcesses(
      state, snapshot(Json::array({entry(2)}), Json::array({entry(1), entry(3)}), 12), clock);
  EXPECT_EQ(acks, Ids{identity(1)});
  EXPECT_EQ(state["elevationSeen"], Json(Ids{identity(1)}));
  EXPECT_EQ(state["queue"].size(), 2000u);
  EXPECT_EQ(state["processBufferOverflow"], 12);
  EXPECT_EQ(state["administratorEvents"], "process_tokens");

  // Once the queue has room, the deferred processes raise their events.
  state["queue"].erase(state["queue"].begin(), state["queue"].begin() + 10);
  const Ids later = observeAdministratorProcesses(
      state, snapshot(Json::array({entry(2)}), Json::array({entry(1), entry(3)})), clock);
  EXPECT_EQ(later, (Ids{identity(1), identity(3)}));
  EXPECT_EQ(state["queue"].size(), 1992u);
  EXPECT_EQ(state["queue"][1990]["occurredAt"], "2025-01-15T08:00:00.123Z");
}

TEST_F(AdministratorProcesses, SeenKeepsTheNewestAndTheStillRunning) {
  // 5000 identities recorded in batches; the first two keep running.
  Json state = initializedState();
  const Json stillRunning = Json::array({entry(0), entry(7)});
  int next = 0;
  while (next < 5000) {
    Json captured = Json::array();
    for (int i = 0; i < 100; ++i) captured.push_back(entry(next++));
    const Ids acks = observeAdministratorProcesses(state, snapshot(stillRunning, captured), clock);
    ASSERT_EQ(acks.size(), 100u);
    state["queue"] = Json::array();  // as if the queue had been sent
  }
  const Json& seen = state["elevationSeen"];
  std::set<std::string> ids;
  for (const Json& id : seen) ids.insert(id.get<std::string>());
  EXPECT_EQ(ids.size(), seen.size());  // no duplicates
  EXPECT_LE(seen.size(), 4096u + 2);
  EXPECT_TRUE(ids.count(identity(0)));
  EXPECT_TRUE(ids.count(identity(7)));
  // The kept running identities take their place among the newest.
  for (int pid = 5000 - 4094; pid < 5000; ++pid) EXPECT_TRUE(ids.count(identity(pid))) << pid;
  for (int pid = 1; pid < 5000 - 4096; ++pid) {
    if (pid != 7) {
      EXPECT_FALSE(ids.count(identity(pid))) << pid;
    }
  }
  EXPECT_EQ(state["history"].size(), 100u);

  // An old identity that stops running is dropped once outside the newest 4096.
  Json captured = Json::array();
  for (int i = 0; i < 100; ++i) captured.push_back(entry(next++));
  observeAdministratorProcesses(state, snapshot(Json::array(), captured), clock);
  EXPECT_EQ(state["elevationSeen"].size(), 4096u);
  EXPECT_EQ(state["elevationSeen"].back(), identity(5099));
}

TEST_F(AdministratorProcesses, TrimsStoredAndNewIdentitiesAlike) {
  // Stored duplicates collapse to their first place.
  Json state = initializedState({"a", "b", "a"});
  observeAdministratorProcesses(state, snapshot(Json::array(), Json::array({entry(1)})), clock);
  EXPECT_EQ(state["elevationSeen"], Json(Ids{"a", "b", identity(1)}));

  // More new identities in one call than the bound: the stored ones go first.
  state = initializedState({"s1", "s2"});
  state["elevationInitialized"] = nullptr;  // silent, so the queue bound plays no part
  Json captured = Json::array();
  for (int pid = 0; pid < 5000; ++pid) captured.push_back(entry(pid));
  const Ids acks = observeAdministratorProcesses(state, snapshot(Json::array({entry(3)}), captured), clock);
  EXPECT_EQ(acks.size(), 5000u);  // everything just recorded may be acknowledged
  const Json& seen = state["elevationSeen"];
  ASSERT_EQ(seen.size(), 4097u);
  EXPECT_EQ(seen[0], identity(5000 - 4096));
  EXPECT_EQ(seen[4095], identity(4999));
  EXPECT_EQ(seen[4096], identity(3));  // still running
  EXPECT_TRUE(state["queue"].empty());
}

TEST_F(AdministratorProcesses, RetiredMonitoringEntriesAreDropped) {
  Json state = initializedState();
  state["queue"] = Json::parse(R"([
    {"eventId":"a","details":{"kind":"administrator_monitoring"}},
    {"encrypted":{"protected":"x","ciphertext":"y"}},
    {"eventId":"b","details":{"kind":"battery"}}])");
  state["history"] = Json::parse(R"([
    {"eventId":"a","details":{"kind":"administrator_monitoring"}},
    {"eventId":"b","details":{"kind":"battery"}},
    {"eventId":"c","details":"odd"}])");
  observeAdministratorProcesses(state, snapshot(Json::array(), Json::array()), clock);
  EXPECT_EQ(state["queue"], Json::parse(R"([{"encrypted":{"protected":"x","ciphertext":"y"}},
    {"eventId":"b","details":{"kind":"battery"}}])"));
  EXPECT_EQ(state["history"], Json::parse(R"([{"eventId":"b","details":{"kind":"battery"}},
    {"eventId":"c","details":"odd"}])"));

  // A retired entry does not count against the queue bound.
  state["queue"] = Json::array({Json::parse(R"({"details":{"kind":"administrator_monitoring"}})")});
  for (int i = 1; i < 2000; ++i) state["queue"].push_back({{"encrypted", i}});
  observeAdministratorProcesses(state, snapshot(Json::array(), Json::array({entry(9)})), clock);
  EXPECT_EQ(state["queue"].size(), 2000u);
  EXPECT_EQ(state["queue"].back()["eventId"], identity(9));
}

TEST_F(AdministratorProcesses, MalformedInputFailsWithoutChanges) {
  const struct {
    const char* what;
    Json state;
    Json snapshot;
  } cases[] = {
      {"running an object", initializedState(), {{"available", true}, {"running", Json::object()}}},
      {"captured a text", initializedState(), {{"available", true}, {"captured", "x"}}},
      {"seen an object", {{"elevationSeen", Json::object()}}, snapshot(Json::array(), Json::array())},
      {"seen holds a number", {{"elevationSeen", {"a", 5}}}, snapshot(Json::array(), Json::array())},
      {"queue a number", {{"queue", 1}}, snapshot(Json::array(), Json::array())},
      {"history an object", {{"history", Json::object()}}, snapshot(Json::array(), Json::array())},
      {"snapshot an array", initializedState(), Json::array()},
  };
  for (const auto& c : cases) {
    Json state = c.state;
    EXPECT_THROW(observeAdministratorProcesses(state, c.snapshot, clock), TypeFailure) << c.what;
    EXPECT_EQ(state, c.state) << c.what;
  }
}

}  // namespace
}  // namespace quorvel
