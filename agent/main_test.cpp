/*
 * Drives selectMode and main with recording steps in place of the process's own, so mode choice,
 * step order and exit codes are checked without ending the test process. A Recorder hands out a
 * MainSteps whose functions log into it; a test swaps single functions to make a step fail or
 * block, passes the set to main, then reads back the calls and the exit code. One test leaves a
 * blocked sync running past main's return, so what that thread touches is held by shared pointers,
 * not on the stack.
 */
#include "agent/main.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "common/errors.h"

namespace quorvel {
namespace {

TEST(SelectMode, WholeArgumentsOnlyAndTheAgentFirst) {
  using V = std::vector<std::string>;
  // The near misses each differ from a real flag in one way: a longer word, other capitals, an
  // attached value, a leading space, or the flag inside a larger argument. A prefix or substring
  // match would turn them into a mode.
  const struct {
    V arguments;
    ProcessMode mode;
  } cases[] = {
      {{}, ProcessMode::Interactive},
      {{"--background-agent"}, ProcessMode::BackgroundAgent},
      {{"--sync-once"}, ProcessMode::SyncOnce},
      {{"--sync-once", "--background-agent"}, ProcessMode::BackgroundAgent},
      {{"x", "--sync-once", "y"}, ProcessMode::SyncOnce},
      {{"--background-agents"}, ProcessMode::Interactive},
      {{"--Sync-Once"}, ProcessMode::Interactive},
      {{"--sync-once=1"}, ProcessMode::Interactive},
      {{" --sync-once"}, ProcessMode::Interactive},
      {{"run --background-agent"}, ProcessMode::Interactive},
  };
  for (const auto& c : cases) EXPECT_EQ(selectMode(c.arguments), c.mode) << ::testing::PrintToString(c.arguments);
}

// Steps that record what main did.
struct Recorder {
  std::vector<std::string> calls;
  // Stays empty until the exit step is called, which tells "main returned" apart from "ended with
  // 0".
  std::optional<int> exitCode;
  // The functions capture this recorder by address, so it must outlive the steps it gives out.
  // debugOutput is left empty.
  MainSteps steps() {
    MainSteps s;
    s.initializeBindings = [this] { calls.push_back("bindings"); };
    s.initializeTray = [this] { calls.push_back("tray"); };
    s.startAgent = [this] { calls.push_back("startAgent"); };
    s.runApplicationRoot = [this] { calls.push_back("root"); };
    s.runAgent = [this] { calls.push_back("agent"); };
    s.synchronizeOnce = [this] {
      calls.push_back("sync");
      return true;
    };
    // Unlike the real step this one returns, so anything main still ran after ending a mode would
    // show up in `calls`.
    s.exit = [this](int code) { exitCode = code; };
    return s;
  }
};

TEST(Main, BackgroundAgentExitCodes) {
  Recorder r;
  main({"--sync-once", "--background-agent"}, r.steps());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"bindings", "agent"}));
  EXPECT_EQ(r.exitCode, 0);

  Recorder failing;
  MainSteps s = failing.steps();
  s.runAgent = [] { throw std::runtime_error("record unreadable"); };
  main({"--background-agent"}, s);
  EXPECT_EQ(failing.exitCode, 1);
}

TEST(Main, SyncOnceExitCodes) {
  const struct {
    const char* what;
    std::function<bool()> sync;
    int code;
  } cases[] = {
      {"true", [] { return true; }, 0},
      {"false", [] { return false; }, 1},
      {"throws", []() -> bool { throw std::runtime_error("x"); }, 1},
  };
  for (const auto& c : cases) {
    Recorder r;
    MainSteps s = r.steps();
    s.synchronizeOnce = c.sync;
    main({"--sync-once"}, s);
    EXPECT_EQ(r.exitCode, c.code) << c.what;
  }
}

TEST(Main, SyncOnceGivesUpAtTheLimit) {
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
  };
  // The sync thread may still run when this test's locals are gone; the by-value captures keep the
  // gate and the flag alive for it.
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  Recorder r;
  MainSteps s = r.steps();
  s.syncLimit = std::chrono::milliseconds(50);
  s.synchronizeOnce = [gate, finished] {
    std::unique_lock lock(gate->m);
    gate->cv.wait(lock, [&] { return gate->open; });
    finished->store(true);
    return true;
  };
  main({"--sync-once"}, s);
  EXPECT_EQ(r.exitCode, 1);
  // Still false, so the code 1 came from the limit and not from a sync that ended.
  EXPECT_FALSE(finished->load());
  {
    // `open` changes under the mutex, so the waiter cannot miss it between its check and its
    // sleep. This lets the left-behind thread end.
    std::lock_guard lock(gate->m);
    gate->open = true;
  }
  gate->cv.notify_all();
}

TEST(Main, InteractiveStepsInOrder) {
  Recorder r;
  // Begins with a real flag but is a different argument, so the interactive steps run and exit is
  // not called.
  main({"--sync-once-please"}, r.steps());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"bindings", "tray", "startAgent", "root"}));
  EXPECT_FALSE(r.exitCode);

}

TEST(Main, AFailingStartStepIsReportedAndTheWindowStillComesUp) {
  struct NotStd {};
  const struct {
    const char* what;
    bool trayFails, agentFails;
    std::vector<std::string> lines;
  } cases[] = {
      {"tray", true, false, {"quorvel: tray set-up failed: no shell"}},
      {"agent", false, true, {"quorvel: background agent start failed: record unreadable"}},
      {"both",
       true,
       true,
       {"quorvel: tray set-up failed: no shell",
        "quorvel: background agent start failed: record unreadable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    std::vector<std::string> lines;
    MainSteps s = r.steps();
    s.debugOutput = [&](const std::string& line) { lines.push_back(line); };
    // Records before it throws, so the expected calls are the same for each case: a failed tray
    // must not keep the agent or the root from being tried.
    s.initializeTray = [&, fails = c.trayFails] {
      r.calls.push_back("tray");
      if (fails) throw std::runtime_error("no shell");
    };
    s.startAgent = [&, fails = c.agentFails] {
      r.calls.push_back("startAgent");
      if (fails) throw TypeFailure("record unreadable");
    };
    EXPECT_NO_THROW(main({}, s));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"bindings", "tray", "startAgent", "root"}));
    EXPECT_EQ(lines, c.lines);
    EXPECT_FALSE(r.exitCode);
  }

  // A failure that is no std::exception is dropped the same way.
  Recorder r;
  std::vector<std::string> lines;
  MainSteps s = r.steps();
  s.debugOutput = [&](const std::string& line) { lines.push_back(line); };
  // This replacement records nothing, hence no "startAgent" in the calls below. With no what() to
  // quote, the line ends in "unknown failure".
  s.startAgent = [] { throw NotStd{}; };
  EXPECT_NO_THROW(main({}, s));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"bindings", "tray", "root"}));
  EXPECT_EQ(lines, (std::vector<std::string>{"quorvel: background agent start failed: unknown failure"}));
}

}  // namespace
}  // namespace quorvel
