#include "agent/main.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "agent/background_sync.h"
#include "platform/debug_output.h"

namespace quorvel {

namespace {

bool hasArgument(const std::vector<std::string>& arguments, const char* flag) {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

[[noreturn]] void waitForever() {
  std::mutex m;
  std::condition_variable never;
  std::unique_lock<std::mutex> lock(m);
  for (;;) never.wait(lock);
}

// One start step of the window process; its failure is reported and dropped.
void runStartStep(const MainSteps& steps, const char* name, const std::function<void()>& step) {
  if (!step) return;
  std::string failure;
  try {
    step();
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  if (steps.debugOutput) steps.debugOutput(std::string("quorvel: ") + name + " failed: " + failure);
}

}  // namespace

ProcessMode selectMode(const std::vector<std::string>& arguments) {
  if (hasArgument(arguments, "--background-agent")) return ProcessMode::BackgroundAgent;
  if (hasArgument(arguments, "--sync-once")) return ProcessMode::SyncOnce;
  return ProcessMode::Interactive;
}

MainSteps& mainSteps() {
  static MainSteps steps = [] {
    MainSteps s;
    s.startAgent = [] { startWindowsAgent(); };
    s.runAgent = [] { runWindowsAgent(); };
    s.synchronizeOnce = [] { return synchronize(false); };
    s.exit = [](int code) {
      // At once: an abandoned synchronisation may still run on its thread.
      std::fflush(nullptr);
      std::_Exit(code);
    };
    s.debugOutput = [](const std::string& line) { writeDebugOutput(line); };
    return s;
  }();
  return steps;
}

int runSyncOnce(std::function<bool()> sync, std::chrono::milliseconds limit) {
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int code = 1;
  };
  auto outcome = std::make_shared<Outcome>();
  std::thread([outcome, sync = std::move(sync)] {
    int code = 1;
    try {
      code = sync() ? 0 : 1;
    } catch (...) {
      code = 1;
    }
    std::lock_guard<std::mutex> lock(outcome->mutex);
    outcome->finished = true;
    outcome->code = code;
    outcome->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(outcome->mutex);
  if (!outcome->done.wait_for(lock, limit, [&] { return outcome->finished; })) return 1;
  return outcome->code;
}

void main(const std::vector<std::string>& arguments) { main(arguments, mainSteps()); }

void main(const std::vector<std::string>& arguments, const MainSteps& steps) {
  if (steps.initializeBindings) steps.initializeBindings();
  switch (selectMode(arguments)) {
    case ProcessMode::BackgroundAgent: {
      int code = 0;
      try {
        steps.runAgent();
      } catch (...) {
        code = 1;
      }
      steps.exit(code);
      return;
    }
    case ProcessMode::SyncOnce:
      steps.exit(runSyncOnce(steps.synchronizeOnce, steps.syncLimit));
      return;
    case ProcessMode::Interactive:
      // The window comes up whatever these two do: with an unreadable record
      // it is the screen that tells the user so.
      runStartStep(steps, "tray set-up", steps.initializeTray);
      runStartStep(steps, "background agent start", steps.startAgent);
      if (steps.runApplicationRoot) {
        steps.runApplicationRoot();
        return;
      }
      waitForever();
  }
}

}  // namespace quorvel
