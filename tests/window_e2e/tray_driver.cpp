// Drives the tray of a running quorvel_app.exe through its window messages.
//   tray_driver check   the tray icon and the main window of one window process exist
//   tray_driver cycle   check, hide the window, primary click shows it, "exit" ends
//                       the process with 0 and removes the icon
//   tray_driver exit    "exit" on whatever window process is running
//   tray_driver controls  one line per control of the screen (the renderer's
//                       fields and buttons are child windows named by their text):
//                       "control CLASS VISIBLE LEFT TOP RIGHT BOTTOM TEXT", screen pixels
//   tray_driver press disconnect|confirm  clicks "Odłącz urządzenie" / the dialog's "Odłącz"
//   tray_driver message  "message TEXT": the screen's message box text, which the
//                       renderer gives its view window as the window's name
// Prints one line per check; the exit code is the number of failed checks.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr UINT kTrayMessage = WM_APP + 1;  // the plug-in's callback message
constexpr WORD kHideItem = 2;              // menu identifiers, in the menu's order
constexpr WORD kExitItem = 5;

int failures = 0;

bool check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  std::fflush(stdout);
  if (!ok) ++failures;
  return ok;
}

struct Search {
  const wchar_t* cls;
  const wchar_t* title;
  DWORD pid;
  HWND found;
};

BOOL CALLBACK visit(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<Search*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  wchar_t cls[128] = {}, title[128] = {};
  GetClassNameW(w, cls, 128);
  GetWindowTextW(w, title, 128);
  if ((s->pid == 0 || pid == s->pid) && std::wcscmp(cls, s->cls) == 0 &&
      (!s->title || std::wcscmp(title, s->title) == 0)) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

HWND waitFor(const wchar_t* cls, const wchar_t* title, DWORD pid, DWORD ms) {
  for (DWORD t = 0;; t += 50) {
    Search s{cls, title, pid, nullptr};
    EnumWindows(visit, reinterpret_cast<LPARAM>(&s));
    if (s.found || t >= ms) return s.found;
    Sleep(50);
  }
}

// The shell still knows the icon when it accepts a change to it.
bool shellHas(HWND w) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = w;
  d.uID = 1;
  d.uFlags = NIF_MESSAGE;
  d.uCallbackMessage = kTrayMessage;
  return Shell_NotifyIconW(NIM_MODIFY, &d) != FALSE;
}

bool waitVisible(HWND w, bool visible, DWORD ms) {
  for (DWORD t = 0;; t += 50) {
    if ((IsWindowVisible(w) != FALSE) == visible) return true;
    if (t >= ms) return false;
    Sleep(50);
  }
}

bool waitShell(HWND w, bool present, DWORD ms) {
  for (DWORD t = 0;; t += 100) {
    if (shellHas(w) == present) return true;
    if (t >= ms) return false;
    Sleep(100);
  }
}

void exitThrough(HWND tray) {
  DWORD pid = 0;
  GetWindowThreadProcessId(tray, &pid);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  check(process != nullptr, "the window process can be watched");
  PostMessageW(tray, WM_COMMAND, MAKEWPARAM(kExitItem, 0), 0);
  if (!process) return;
  DWORD waited = WaitForSingleObject(process, 20000);
  DWORD code = 99;
  GetExitCodeProcess(process, &code);
  std::printf("     exit code %lu\n", code);
  check(waited == WAIT_OBJECT_0 && code == 0,
        "\"Zamknij interfejs (agent działa dalej)\" ends the window process with 0");
  CloseHandle(process);
  check(waitShell(tray, false, 3000), "the icon is removed");
}

std::string utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

BOOL CALLBACK listControl(HWND w, LPARAM) {
  wchar_t cls[64] = {}, text[256] = {};
  GetClassNameW(w, cls, 64);
  if (_wcsicmp(cls, L"BUTTON") != 0 && _wcsicmp(cls, L"EDIT") != 0) return TRUE;
  GetWindowTextW(w, text, 256);
  RECT r{};
  GetWindowRect(w, &r);
  std::printf("control %s %d %ld %ld %ld %ld %s\n", utf8(cls).c_str(), IsWindowVisible(w) ? 1 : 0, r.left, r.top,
              r.right, r.bottom, utf8(text).c_str());
  return TRUE;
}

BOOL CALLBACK listWindow(HWND w, LPARAM) {
  wchar_t cls[128] = {}, text[256] = {};
  GetClassNameW(w, cls, 128);
  GetWindowTextW(w, text, 256);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  std::printf("window %lu %d %s %s\n", pid, IsWindowVisible(w) ? 1 : 0, utf8(cls).c_str(), utf8(text).c_str());
  return TRUE;
}

struct Named {
  const wchar_t* text;
  HWND found;
};

BOOL CALLBACK findButton(HWND w, LPARAM p) {
  auto* n = reinterpret_cast<Named*>(p);
  wchar_t cls[64] = {}, text[256] = {};
  GetClassNameW(w, cls, 64);
  GetWindowTextW(w, text, 256);
  if (_wcsicmp(cls, L"BUTTON") == 0 && std::wcscmp(text, n->text) == 0) {
    n->found = w;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* mode = argc > 1 ? argv[1] : L"check";
  if (std::wcscmp(mode, L"windows") == 0) {  // for finding out what runs
    EnumWindows(listWindow, 0);
    return 0;
  }
  // The window process is the one with the main window; its tray window is
  // the one of the same process.
  HWND main = waitFor(L"HOST_WIN32_WINDOW", L"quorvel", 0, 30000);
  if (!check(main != nullptr, "the main window exists")) return failures;
  DWORD pid = 0;
  GetWindowThreadProcessId(main, &pid);
  HWND tray = waitFor(L"QuorvelSystemTrayWindow", nullptr, pid, 20000);
  if (!check(tray != nullptr, "the tray window of the same process exists")) return failures;
  if (std::wcscmp(mode, L"exit") == 0) {
    exitThrough(tray);
    return failures;
  }
  check(waitShell(tray, true, 10000), "the shell has the tray icon (Shell_NotifyIcon succeeded)");
  check(waitVisible(main, true, 10000), "the main window is shown after start");
  if (std::wcscmp(mode, L"controls") == 0) {
    EnumChildWindows(main, listControl, 0);
    std::fflush(stdout);
    return failures;
  }
  if (std::wcscmp(mode, L"message") == 0) {
    Search s{L"QuorvelWidgetView", nullptr, 0, nullptr};
    for (int t = 0; t < 100 && !s.found; ++t) {
      EnumChildWindows(main, visit, reinterpret_cast<LPARAM>(&s));
      if (!s.found) Sleep(100);
    }
    HWND view = s.found;
    if (check(view != nullptr, "the screen's view exists")) {
      wchar_t text[512] = {};
      GetWindowTextW(view, text, 512);
      std::printf("message %s\n", utf8(text).c_str());
      std::fflush(stdout);
    }
    return failures;
  }
  if (std::wcscmp(mode, L"press") == 0 && argc > 2) {
    Named n{std::wcscmp(argv[2], L"confirm") == 0 ? L"Odłącz" : L"Odłącz urządzenie", nullptr};
    for (int t = 0; t < 100 && !n.found; ++t) {
      EnumChildWindows(main, findButton, reinterpret_cast<LPARAM>(&n));
      if (!n.found) Sleep(100);
    }
    if (check(n.found != nullptr, "the button is on the screen")) {
      check(IsWindowEnabled(n.found) != FALSE, "the button is enabled");
      SendMessageW(n.found, BM_CLICK, 0, 0);
    }
    return failures;
  }
  if (std::wcscmp(mode, L"cycle") == 0) {
    PostMessageW(tray, WM_COMMAND, MAKEWPARAM(kHideItem, 0), 0);
    check(waitVisible(main, false, 5000), "the menu item \"hide\" hides the window");
    PostMessageW(tray, kTrayMessage, 1, WM_LBUTTONDOWN);
    PostMessageW(tray, kTrayMessage, 1, WM_LBUTTONUP);
    check(waitVisible(main, true, 5000), "a primary click shows the hidden window");
    exitThrough(tray);
  }
  return failures;
}
