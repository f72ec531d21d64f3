#include "capacity_plugin/elevated_process_watcher.h"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "capacity_plugin/testing/fake_machines.h"

namespace quorvel_capacity {
namespace {

using testing::FakeProcessApi;
using testing::TicksFromCivil;

std::vector<std::uint32_t> Pids(const std::vector<ElevatedProcessEntry>& entries) {
  std::vector<std::uint32_t> pids;
  for (const auto& e : entries) pids.push_back(e.pid);
  return pids;
}

// Every case runs twice: with a process list that has no creation times
// (every look inspects anew) and with one that has them (findings are kept
// per process).
class WatcherTest : public ::testing::TestWithParam<bool> {
 protected:
  WatcherTest() { api_.listsCreationTimes = GetParam(); }
  void TearDown() override {
    watcher_.reset();
    EXPECT_EQ(api_.OpenHandles(), 0) << "a handle was left open";
    EXPECT_EQ(api_.badCloses, 0);
    EXPECT_TRUE(api_.liveHooks.empty()) << "a hook outlived its watcher";
  }
  ElevatedProcessWatcher& Watcher() {
    if (!watcher_) watcher_ = std::make_unique<ElevatedProcessWatcher>(api_);
    return *watcher_;
  }
  // A window owned by `pid`, shown: the event the show hook delivers.
  void Show(std::uint32_t pid, WindowHandle window = 0) {
    if (window == 0) window = 0x10000 + pid;
    api_.windows[window] = pid;
    ASSERT_FALSE(Watcher().hooks().empty());
    HandleWinEvent(ShowHook(), kEventObjectShow, window, 0, 0);
  }
  HookHandle ShowHook() { return Watcher().hooks().back(); }
  HookHandle ForegroundHook() { return Watcher().hooks().front(); }

  FakeProcessApi api_;
  std::unique_ptr<ElevatedProcessWatcher> watcher_;
};

TEST_P(WatcherTest, EntryCarriesIdentityPathAndStartTime) {
  auto& p = api_.Add(1234, u"C:\\Narz\u0119dzia\\admin.exe");
  p.created = TicksFromCivil(2026, 2, 1, 9, 5, 7, 45);
  auto snapshot = Watcher().TakeSnapshot();
  EXPECT_TRUE(snapshot.available);
  ASSERT_EQ(snapshot.running.size(), 1u);
  const auto& e = snapshot.running[0];
  EXPECT_EQ(e.pid, 1234u);
  EXPECT_EQ(e.identity, "windows-token-1234-" + std::to_string(p.created));
  EXPECT_EQ(e.path, "C:\\Narz\xC4\x99" "dzia\\admin.exe");
  EXPECT_EQ(e.startedAt, "2026-02-01T09:05:07.045Z");
}

TEST(WatcherFormat, IdentityAndStartTimeHaveFixedShapes) {
  EXPECT_EQ(ProcessIdentity(4294967295u, 18446744073709551615ull),
            "windows-token-4294967295-18446744073709551615");
  EXPECT_EQ(ProcessIdentity(4294967295u, 18446744073709551615ull).size(), 45u);
  EXPECT_EQ(FormatStartedAt({1601, 1, 1, 0, 0, 0, 0}), "1601-01-01T00:00:00.000Z");
  EXPECT_EQ(FormatStartedAt({9999, 12, 31, 23, 59, 59, 999}), "9999-12-31T23:59:59.999Z");
}

// Which processes a full scan lists, one machine per case.
TEST_P(WatcherTest, RunningListsOnlyElevatedProcessesOfTheSameUserNotOurOwn) {
  struct Case {
    const char* what;
    void (*setUp)(FakeProcessApi&);
    bool listed;
  } cases[] = {
      {"elevated, same user, from the desktop shell", [](FakeProcessApi&) {}, true},
      {"another user's SID", [](FakeProcessApi& m) { m.processes[1000].user = "S-1-5-21-other"; },
       false},
      {"same user, not elevated", [](FakeProcessApi& m) { m.processes[1000].elevated = false; },
       false},
      {"child of our own process", [](FakeProcessApi& m) { m.processes[1000].parent = m.selfPid; },
       false},
      {"grandchild through a foreign program",
       [](FakeProcessApi& m) {
         m.Add(900, u"C:\\Windows\\System32\\cmd.exe", m.selfPid).elevated = false;
         m.processes[1000].parent = 900;
       },
       false},
      {"another copy of our program, no parent link",
       [](FakeProcessApi& m) {
         m.processes[1000].image = u"c:\\PROGRAM FILES\\quorvel\\QUORVEL_APP.EXE";
       },
       false},
      {"started by another copy of our program that has no link to us",
       [](FakeProcessApi& m) {
         m.Add(900, u"C:\\Program Files\\quorvel\\quorvel_app.exe").elevated = false;
         m.processes[1000].parent = 900;
       },
       false},
      {"an ancestor that cannot be opened does not stop the walk",
       [](FakeProcessApi& m) {
         m.Add(900, u"C:\\x\\broker.exe", m.selfPid).openable = false;
         m.processes[1000].parent = 900;
       },
       false},
      {"parent already exited", [](FakeProcessApi& m) { m.processes[1000].parent = 777; }, true},
      {"parent id 0", [](FakeProcessApi& m) { m.processes[1000].parent = 0; }, true},
      {"loop in the parent links",
       [](FakeProcessApi& m) {
         m.Add(901, u"C:\\x\\a.exe", 1000).elevated = false;
         m.processes[1000].parent = 901;
       },
       true},
      {"cannot be opened", [](FakeProcessApi& m) { m.processes[1000].openable = false; }, false},
      {"token cannot be opened",
       [](FakeProcessApi& m) { m.processes[1000].tokenReadable = false; }, false},
      {"elevation cannot be read",
       [](FakeProcessApi& m) { m.processes[1000].elevationReadable = false; }, false},
      {"token user cannot be read",
       [](FakeProcessApi& m) { m.processes[1000].userReadable = false; }, false},
      {"times cannot be read", [](FakeProcessApi& m) { m.processes[1000].timesReadable = false; },
       false},
      {"no image path", [](FakeProcessApi& m) { m.processes[1000].image.clear(); }, false},
      {"creation time out of range",
       [](FakeProcessApi& m) { m.processes[1000].created = 0x8000000000000001ull; }, false},
  };
  for (const auto& c : cases) {
    FakeProcessApi machine;
    machine.Add(1000, u"C:\\Tools\\admin.exe");
    c.setUp(machine);
    ElevatedProcessWatcher watcher(machine);
    auto snapshot = watcher.TakeSnapshot();
    EXPECT_TRUE(snapshot.available) << c.what;
    std::vector<std::uint32_t> expected;
    if (c.listed) expected.push_back(1000);
    EXPECT_EQ(Pids(snapshot.running), expected) << c.what;
    EXPECT_EQ(machine.OpenHandles(), 0) << c.what;
  }
}

TEST_P(WatcherTest, OwnProcessIsNeverListedEvenWhenElevated) {
  api_.processes[api_.selfPid].elevated = true;
  EXPECT_TRUE(Watcher().TakeSnapshot().running.empty());
}

// Our program 31 generations up is found; 32 up is beyond the walk.
TEST(WatcherAncestry, WalksTheCandidateAndThirtyOneAncestors) {
  for (int generations : {1, 30, 31, 32, 40}) {
    FakeProcessApi machine;
    std::uint32_t parent = machine.selfPid;
    for (int g = 1; g < generations; ++g) {
      machine.Add(2000 + g, u"C:\\x\\hop.exe", parent).elevated = false;
      parent = 2000 + g;
    }
    machine.Add(1000, u"C:\\Tools\\admin.exe", parent);
    ElevatedProcessWatcher watcher(machine);
    const bool listed = !watcher.TakeSnapshot().running.empty();
    EXPECT_EQ(listed, generations > 31) << generations << " generations";
    EXPECT_EQ(watcher.IsLaunchedBySelf(1000, machine.ReadParentMap()), generations <= 31);
    EXPECT_EQ(machine.OpenHandles(), 0);
  }
}

TEST_P(WatcherTest, RunningIsInAscendingPidOrderAndReusedPidsGetNewIdentities) {
  api_.Add(7000, u"C:\\a.exe");
  api_.Add(12, u"C:\\b.exe");
  api_.Add(9999, u"C:\\c.exe");
  auto first = Watcher().TakeSnapshot();
  EXPECT_EQ(Pids(first.running), (std::vector<std::uint32_t>{12, 7000, 9999}));

  api_.processes[12].created += 1;  // pid 12 ended and was reused
  auto second = Watcher().TakeSnapshot();
  ASSERT_EQ(second.running.size(), 3u);
  EXPECT_NE(second.running[0].identity, first.running[0].identity);
}

TEST_P(WatcherTest, UnreadableOwnUserMakesTheWatcherBlind) {
  api_.processes[api_.selfPid].userReadable = false;
  api_.Add(1000, u"C:\\admin.exe");
  auto snapshot = Watcher().TakeSnapshot();
  EXPECT_FALSE(snapshot.available);
  EXPECT_TRUE(snapshot.running.empty());
  EXPECT_EQ(Watcher().hooks().size(), 2u) << "hooks are installed all the same";
  Show(1000);
  EXPECT_TRUE(Watcher().TakeSnapshot().captured.empty());
}

TEST_P(WatcherTest, UnreadableProcessListStillInspectsTheWindowsProcess) {
  api_.snapshotWorks = false;
  api_.Add(1000, u"C:\\admin.exe");
  auto snapshot = Watcher().TakeSnapshot();
  EXPECT_FALSE(snapshot.available);
  EXPECT_TRUE(snapshot.running.empty());
  Show(1000);
  EXPECT_EQ(Pids(Watcher().TakeSnapshot().captured), (std::vector<std::uint32_t>{1000}));
}

TEST_P(WatcherTest, HooksAreInstalledOnceAtTheFirstSnapshotAndRemovedWithTheWatcher) {
  Watcher();
  EXPECT_TRUE(api_.hookedEvents.empty()) << "construction installs no hook";
  const std::size_t before = HookRegistrySize();
  Watcher().TakeSnapshot();
  Watcher().TakeSnapshot();
  EXPECT_EQ(api_.hookedEvents, (std::vector<std::uint32_t>{kEventSystemForeground, kEventObjectShow}));
  EXPECT_EQ(HookRegistrySize(), before + 2);
  const HookHandle hook = ShowHook();
  watcher_.reset();
  EXPECT_EQ(HookRegistrySize(), before);
  EXPECT_TRUE(api_.liveHooks.empty());
  // An event that still arrives for a removed hook finds no watcher.
  api_.Add(1000, u"C:\\admin.exe");
  api_.windows[1] = 1000;
  HandleWinEvent(hook, kEventObjectShow, 1, 0, 0);
  EXPECT_EQ(api_.parentMapReads, 2);
}

TEST_P(WatcherTest, FailedHooksAreNotRetried) {
  api_.failingHookEvents = {kEventSystemForeground, kEventObjectShow};
  api_.Add(1000, u"C:\\admin.exe");
  auto snapshot = Watcher().TakeSnapshot();
  Watcher().TakeSnapshot();
  EXPECT_EQ(api_.hookedEvents.size(), 2u);
  EXPECT_TRUE(Watcher().hooks().empty());
  EXPECT_TRUE(snapshot.available);
  EXPECT_EQ(Pids(snapshot.running), (std::vector<std::uint32_t>{1000}));
  EXPECT_TRUE(snapshot.captured.empty());
  EXPECT_EQ(snapshot.overflow, 0u);
}

TEST_P(WatcherTest, OneFailedHookLeavesTheOther) {
  api_.failingHookEvents = {kEventSystemForeground};
  Watcher().TakeSnapshot();
  ASSERT_EQ(Watcher().hooks().size(), 1u);
  api_.Add(1000, u"C:\\admin.exe");
  Show(1000);
  EXPECT_EQ(Watcher().TakeSnapshot().captured.size(), 1u);
}

TEST_P(WatcherTest, EventFilter) {
  struct Case {
    const char* what;
    bool foreground;
    WindowHandle window;
    std::int32_t objectId, childId;
    bool captured;
  } cases[] = {
      {"show of a window", false, 0x42, 0, 0, true},
      {"show of a non-window object", false, 0x42, -4 /* OBJID_CLIENT */, 0, false},
      {"show of a child element", false, 0x42, 0, 3, false},
      {"show without a window", false, 0, 0, 0, false},
      {"foreground, whatever its ids", true, 0x42, -4, 7, true},
      {"foreground without a window", true, 0, 0, 0, false},
      {"window destroyed before the callback", false, 0x43, 0, 0, false},
  };
  api_.Add(1000, u"C:\\admin.exe");
  api_.windows[0x42] = 1000;
  Watcher().TakeSnapshot();
  for (const auto& c : cases) {
    HandleWinEvent(c.foreground ? ForegroundHook() : ShowHook(),
                   c.foreground ? kEventSystemForeground : kEventObjectShow, c.window, c.objectId,
                   c.childId);
    auto snapshot = Watcher().TakeSnapshot();
    EXPECT_EQ(snapshot.captured.size(), c.captured ? 1u : 0u) << c.what;
    Watcher().Acknowledge({ProcessIdentity(1000, api_.processes[1000].created)});
  }
}

TEST_P(WatcherTest, CapturedOutlivesTheProcessUntilAcknowledged) {
  api_.Add(1000, u"C:\\admin.exe");
  Watcher().TakeSnapshot();
  Show(1000);
  Show(1000, 0x999);  // more windows of the same process change nothing
  api_.processes.erase(1000);  // it ends
  auto snapshot = Watcher().TakeSnapshot();
  EXPECT_TRUE(snapshot.running.empty());
  ASSERT_EQ(snapshot.captured.size(), 1u);
  EXPECT_EQ(snapshot.overflow, 0u);
  const std::string identity = snapshot.captured[0].identity;
  EXPECT_EQ(Watcher().TakeSnapshot().captured.size(), 1u) << "a snapshot erases nothing";

  Watcher().Acknowledge({identity});
  EXPECT_TRUE(Watcher().TakeSnapshot().captured.empty());
}

TEST_P(WatcherTest, AcknowledgedProcessIsCapturedAgainByItsNextWindow) {
  api_.Add(1000, u"C:\\admin.exe");
  Watcher().TakeSnapshot();
  Show(1000);
  auto identity = Watcher().TakeSnapshot().captured.at(0).identity;
  Watcher().Acknowledge({identity});
  Show(1000);
  auto snapshot = Watcher().TakeSnapshot();
  ASSERT_EQ(snapshot.captured.size(), 1u);
  EXPECT_EQ(snapshot.running.size(), 1u) << "the same identity may stand in both lists";
  EXPECT_EQ(snapshot.captured[0], snapshot.running[0]);
}

TEST_P(WatcherTest, CapturedIsInIdentityByteOrder) {
  api_.Add(9, u"C:\\nine.exe").created = 5;
  api_.Add(10, u"C:\\ten.exe").created = 5;
  api_.Add(100, u"C:\\hundred.exe").created = 5;
  Watcher().TakeSnapshot();
  Show(9);
  Show(100);
  Show(10);
  EXPECT_EQ(Pids(Watcher().TakeSnapshot().captured), (std::vector<std::uint32_t>{10, 100, 9}));
}

TEST_P(WatcherTest, UncapturableProcessesAreSkipped) {
  api_.Add(1000, u"C:\\admin.exe").elevated = false;
  api_.Add(1001, u"C:\\other.exe").user = "S-1-5-21-other";
  api_.Add(1002, u"C:\\child.exe", api_.selfPid);
  Watcher().TakeSnapshot();
  for (std::uint32_t pid : {1000u, 1001u, 1002u, api_.selfPid}) Show(pid);
  auto snapshot = Watcher().TakeSnapshot();
  EXPECT_TRUE(snapshot.captured.empty());
  EXPECT_EQ(snapshot.overflow, 0u);
}

TEST_P(WatcherTest, CapturedIsBoundedAndCountsEveryDroppedCapture) {
  // The candidates stay out of the process list so each event stays cheap.
  for (std::uint32_t pid = 10000; pid < 10000 + kCapturedLimit + 2; ++pid) {
    api_.unlisted[pid] = {.parent = 300, .image = u"C:\\many.exe"};
  }
  Watcher().TakeSnapshot();
  for (std::uint32_t pid = 10000; pid < 10000 + kCapturedLimit - 1; ++pid) Show(pid);
  EXPECT_EQ(Watcher().TakeSnapshot().captured.size(), 4095u);

  Show(10000 + 4095);
  EXPECT_EQ(Watcher().TakeSnapshot().captured.size(), 4096u);
  EXPECT_EQ(Watcher().overflow(), 0u);

  Show(10000 + 4096);
  EXPECT_EQ(Watcher().overflow(), 1u);
  Show(10000);  // already held: not a dropped capture
  EXPECT_EQ(Watcher().overflow(), 1u);

  const std::string first = ProcessIdentity(10000, api_.unlisted[10000].created);
  Watcher().Acknowledge({first});
  Show(10000 + 4096);
  auto snapshot = Watcher().TakeSnapshot();
  EXPECT_EQ(snapshot.captured.size(), 4096u);
  EXPECT_EQ(snapshot.overflow, 1u) << "overflow is never reset";
  EXPECT_TRUE(std::any_of(snapshot.captured.begin(), snapshot.captured.end(),
                          [](const auto& e) { return e.pid == 10000 + 4096; }));

  Show(10000);  // full again: every dropped capture counts, the same process too
  Show(10000);
  EXPECT_EQ(Watcher().overflow(), 3u);
}

TEST_P(WatcherTest, AcknowledgeIgnoresWhatIsNotHeld) {
  api_.Add(1000, u"C:\\a.exe");
  api_.Add(1001, u"C:\\b.exe");
  Watcher().TakeSnapshot();
  Show(1000);
  Show(1001);
  const auto held = Watcher().TakeSnapshot().captured;
  struct Case {
    std::vector<std::string> identities;
    std::size_t remaining;
  } cases[] = {
      {{}, 2},
      {{"windows-token-1-1"}, 2},
      {{held[0].identity + "0"}, 2},
      {{held[0].identity, held[0].identity}, 1},
  };
  for (const auto& c : cases) {
    Watcher().Acknowledge(c.identities);
    auto snapshot = Watcher().TakeSnapshot();
    EXPECT_EQ(snapshot.captured.size(), c.remaining);
    EXPECT_EQ(snapshot.overflow, 0u);
  }
  EXPECT_EQ(Watcher().TakeSnapshot().captured.at(0), held[1]);
}

TEST_P(WatcherTest, UnchangedProcessesAreInspectedOncePerLife) {
  api_.Add(1000, u"C:\\Tools\\admin.exe");
  api_.Add(1001, u"C:\\Tools\\plain.exe").elevated = false;
  api_.Add(1002, u"C:\\Program Files\\quorvel\\quorvel_app.exe");  // our program
  const auto first = Watcher().TakeSnapshot();
  ASSERT_EQ(Pids(first.running), (std::vector<std::uint32_t>{1000}));

  const int opensBefore = api_.processOpens;
  const auto again = Watcher().TakeSnapshot();
  EXPECT_EQ(again.running, first.running);
  if (GetParam()) {
    EXPECT_EQ(api_.processOpens, opensBefore) << "an unchanged process was opened again";
  } else {
    EXPECT_GT(api_.processOpens, opensBefore);
  }

  // A new process, and an id reused by another process (now elevated): both
  // inspected; an ended process is forgotten.
  api_.Add(1003, u"C:\\Tools\\new.exe");
  api_.processes[1001].created += 10;
  api_.processes[1001].elevated = true;
  api_.processes.erase(1000);
  const auto later = Watcher().TakeSnapshot();
  EXPECT_EQ(Pids(later.running), (std::vector<std::uint32_t>{1001, 1003}));
  EXPECT_EQ(later.running[0].identity, ProcessIdentity(1001, api_.processes[1001].created));
  if (GetParam()) {
    EXPECT_EQ(Watcher().KnownProcesses(), api_.processes.size() - 1);  // all but our own
  }
}

// A parent missing from the list (it has ended, or is not listed) is still
// looked at by every child's walk, but opened once per snapshot.
TEST_P(WatcherTest, AncestorMissingFromTheListIsOpenedOncePerSnapshot) {
  api_.Add(1000, u"C:\\Tools\\one.exe", 7000);
  api_.Add(1001, u"C:\\Tools\\two.exe", 7000);
  api_.Add(1002, u"C:\\Tools\\three.exe", 7001);
  const auto first = Watcher().TakeSnapshot();
  EXPECT_EQ(Pids(first.running), (std::vector<std::uint32_t>{1000, 1001, 1002}));

  // An unlisted process with our image at that id: the children it leads to
  // are ours from the next snapshot on.
  api_.unlisted[7000] = {.parent = 0, .elevated = false,
                         .image = u"C:\\Program Files\\quorvel\\quorvel_app.exe"};
  const int opensBefore = api_.processOpens;
  const auto second = Watcher().TakeSnapshot();
  EXPECT_EQ(Pids(second.running), (std::vector<std::uint32_t>{1002}));
  if (GetParam()) {
    EXPECT_EQ(api_.processOpens - opensBefore, 2) << "7000 and 7001, each once";
  }
}

INSTANTIATE_TEST_SUITE_P(Listing, WatcherTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithCreationTimes" : "ParentsOnly";
                         });

}  // namespace
}  // namespace quorvel_capacity
