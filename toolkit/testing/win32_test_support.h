// Test support for the tests that draw through the Win32 renderer under Wine:
// the brand fonts, a shown top-level window, the message pump, and keys and
// clicks through the X display. The test target defines QUORVEL_SOURCE_DIR
// and QUORVEL_ICON_FONT.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/text.h"

namespace quorvel::tk::win32::testing {

// The brand's DM Sans faces and the icon font.
inline std::vector<std::wstring> brandFontFiles() {
  std::wstring dm = toWide(QUORVEL_SOURCE_DIR) + L"/node_modules/@expo-google-fonts/dm-sans/";
  return {dm + L"400Regular/DMSans_400Regular.ttf", dm + L"500Medium/DMSans_500Medium.ttf",
          dm + L"700Bold/DMSans_700Bold.ttf", dm + L"800ExtraBold/DMSans_800ExtraBold.ttf",
          toWide(QUORVEL_ICON_FONT)};
}

// Dispatches this thread's messages for `ms` milliseconds.
inline void pumpMessages(int ms) {
  DWORD end = GetTickCount() + DWORD(ms);
  do {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    Sleep(5);
  } while (GetTickCount() < end);
}

inline LRESULT CALLBACK plainWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// A shown 900×700 top-level window titled "quorvel", in the foreground, of
// its own window class.
inline HWND showTopWindow(const wchar_t* className) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = plainWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = className;
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, className, L"quorvel", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 900, 700,
                           nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(h, SW_SHOW);
  SetForegroundWindow(h);
  return h;
}

// Runs xdotool on the X display Wine draws to; false when it cannot be started.
inline bool xdotool(const std::wstring& args) {
  std::wstring cmd = L"Z:\\usr\\bin\\xdotool " + args;
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"Z:\\usr\\bin\\xdotool", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace quorvel::tk::win32::testing
