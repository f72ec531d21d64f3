// The application logic's entry point: chooses the process mode from the
// entry arguments and ends the non-interactive modes with their exit codes.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

enum class ProcessMode { Interactive, BackgroundAgent, SyncOnce };

// Whole arguments only, case-sensitive; "--background-agent" wins.
ProcessMode selectMode(const std::vector<std::string>& arguments);

// The one-shot mode gives up (exit code 1) after this long.
inline constexpr std::chrono::seconds kSyncOnceLimit{120};

// What `main` calls. The process's own steps are mainSteps(); the window's
// modules fill initializeTray and runApplicationRoot when they are built.
struct MainSteps {
  // The UI toolkit's bindings to the engine; empty when there are none.
  std::function<void()> initializeBindings;
  // initialize of the single tray; empty when there is no tray yet.
  std::function<void()> initializeTray;
  std::function<void()> startAgent;          // startWindowsAgent
  // Runs the application root and returns once it is started. Empty: the
  // process just lives on (main waits for ever).
  std::function<void()> runApplicationRoot;
  std::function<void()> runAgent;            // runWindowsAgent
  std::function<bool()> synchronizeOnce;     // synchronize(automatic false)
  // Ends the process with a code at once; tests record it instead.
  std::function<void(int)> exit;
  // A line for a developer (the debug output); tests record it instead.
  std::function<void(const std::string&)> debugOutput;
  std::chrono::milliseconds syncLimit = kSyncOnceLimit;
};

MainSteps& mainSteps();

// Runs `arguments`' mode with mainSteps(). The non-interactive modes end the
// process; the interactive mode returns once the application root runs. A
// failing tray set-up or agent start is written to the debug output and
// dropped, so the window always comes up and shows what it reads itself.
void main(const std::vector<std::string>& arguments);
void main(const std::vector<std::string>& arguments, const MainSteps& steps);

// 0 when `sync` gives true within `limit`; 1 when it gives false, throws or
// has not finished by then (it is then left behind on its own thread, and the
// caller ends the process).
int runSyncOnce(std::function<bool()> sync, std::chrono::milliseconds limit);

}  // namespace quorvel
