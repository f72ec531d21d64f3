// The few system calls of the host that tests replace: the monitor DPI (the
// engine's), window creation, the title-bar attribute and the message loop.
// Process-wide; tests set a field and put the default back. Main thread.
#pragma once

#include <windows.h>

namespace quorvel::host {

struct HostSeams {
  unsigned (*monitorDpi)(HMONITOR monitor);
  HWND (*createWindow)(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y,
                       int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                       LPVOID parameter);
  HRESULT (*setWindowAttribute)(HWND window, DWORD attribute, LPCVOID value, DWORD size);
  void (*runMessageLoop)();
};

HostSeams& hostSeams();
// The real calls.
HostSeams defaultHostSeams();

}  // namespace quorvel::host
