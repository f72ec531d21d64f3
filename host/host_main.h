// The host program's start-up: mode, single instance, console, COM, the
// engine project, the main window and the message loop.
#pragma once

#include <windows.h>

#include "quorvel/engine/engine.h"

namespace quorvel::host {

inline constexpr wchar_t kInteractiveTitle[] = L"quorvel";
inline constexpr wchar_t kAgentTitle[] = L"quorvel agent";

// True when the command line's tail names a non-interactive mode (the flags
// as substrings, exact case).
bool IsNonInteractive(const wchar_t* commandTail);
// What the engine runs: "data" beside the executable, with `arguments`.
engine::Project MakeEngineProject(std::vector<std::string> arguments);
// The body of wWinMain; returns the exit code.
int HostMain(HINSTANCE instance, const wchar_t* commandTail);
// Joins a new console's standard output and error (started under a debugger).
void OpenDebugConsole();

}  // namespace quorvel::host
