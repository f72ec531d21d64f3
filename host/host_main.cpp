#include "host/host_main.h"

#include <fcntl.h>
#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <cwchar>
#include <memory>

#include "host/engine_window.h"
#include "host/entry_arguments.h"
#include "host/host_seams.h"

namespace quorvel::host {

bool IsNonInteractive(const wchar_t* commandTail) {
  if (!commandTail) return false;
  return std::wcsstr(commandTail, L"--background-agent") != nullptr ||
         std::wcsstr(commandTail, L"--sync-once") != nullptr;
}

engine::Project MakeEngineProject(std::vector<std::string> arguments) {
  engine::Project project;
  project.assetsPath = "data\\app_assets";
  project.icuDataPath = "data\\icudtl.dat";
  project.applicationLibrary = "data\\app.so";
  project.entryArguments = std::move(arguments);
  return project;
}

void OpenDebugConsole() {
  if (!AllocConsole()) return;
  FILE* stream = nullptr;
  if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  // The C++ streams follow the C ones: synchronised is the library's default
  // and nothing here turns it off, and the engine writes through these same
  // C streams. Linking the stream library only to say so again would bring
  // its stream and locale set-up into every process.
}

int HostMain(HINSTANCE, const wchar_t* commandTail) {
  const bool nonInteractive = IsNonInteractive(commandTail);
  if (!nonInteractive) {
    // A hidden window counts: the running instance lives in the tray.
    if (HWND running = FindWindowW(kWindowClassName, kInteractiveTitle)) {
      ShowWindow(running, IsIconic(running) ? SW_RESTORE : SW_SHOW);
      SetForegroundWindow(running);
      return 0;
    }
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) OpenDebugConsole();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  auto window = std::make_unique<EngineWindow>(MakeEngineProject(CollectEntryArguments()));
  if (!window->CreateHostWindow(nonInteractive ? kAgentTitle : kInteractiveTitle, POINT{10, 10},
                                SIZE{1280, 720})) {
    window.reset();
    return 1;
  }
  window->SetQuitWhenDestroyed(true);
  hostSeams().runMessageLoop();
  CoUninitialize();
  window.reset();
  return 0;
}

}  // namespace quorvel::host
