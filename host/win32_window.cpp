#include "host/win32_window.h"

#include <dwmapi.h>

#include "host/host_seams.h"
#include "quorvel/engine/view_api.h"

namespace quorvel::host {

namespace {

constexpr DWORD kUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE

void defaultMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

unsigned engineMonitorDpi(HMONITOR monitor) { return QuorvelGetDpiForMonitor(monitor); }

}  // namespace

HostSeams defaultHostSeams() {
  return HostSeams{&engineMonitorDpi, &CreateWindowExW, &DwmSetWindowAttribute,
                   &defaultMessageLoop};
}

HostSeams& hostSeams() {
  static HostSeams seams = defaultHostSeams();
  return seams;
}

void ApplyThemeToTitleBar(HWND window) {
  DWORD light = 0;
  DWORD size = sizeof(light);
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    return;
  }
  const BOOL dark = light == 0 ? TRUE : FALSE;
  hostSeams().setWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}

int Win32Window::liveCount_ = 0;
bool Win32Window::classRegistered_ = false;

Win32Window::Win32Window() { ++liveCount_; }

Win32Window::~Win32Window() {
  --liveCount_;
  if (window_) {
    // The derived part is gone: the window's last messages get default handling.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    window_ = nullptr;
  }
  if (liveCount_ == 0 && classRegistered_) {
    UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
    classRegistered_ = false;
  }
}

bool Win32Window::CreateHostWindow(const std::wstring& title, POINT origin, SIZE size) {
  DestroyHostWindow();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!classRegistered_) {
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Win32Window::RouteWindowMessage;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResourceId));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClassName;
    RegisterClassW(&windowClass);
    classRegistered_ = true;
  }
  HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
  const double scale = static_cast<double>(hostSeams().monitorDpi(monitor)) / 96.0;
  HWND window = hostSeams().createWindow(
      0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, static_cast<int>(origin.x * scale),
      static_cast<int>(origin.y * scale), static_cast<int>(size.cx * scale),
      static_cast<int>(size.cy * scale), nullptr, nullptr, instance, this);
  if (!window) return false;
  ApplyThemeToTitleBar(window);
  return CreateContent();
}

void Win32Window::DestroyHostWindow() {
  ReleaseContent();
  content_ = nullptr;
  if (window_) {
    DestroyWindow(window_);  // WM_DESTROY clears window_
    window_ = nullptr;
  }
}

RECT Win32Window::ClientArea() const {
  RECT area{};
  if (window_) GetClientRect(window_, &area);
  return area;
}

void Win32Window::AttachContent(HWND content) {
  content_ = content;
  SetParent(content, window_);
  const RECT area = ClientArea();
  MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
  SetFocus(content);
}

bool Win32Window::ShowNormal() { return ShowWindow(window_, SW_SHOWNORMAL) != 0; }

LRESULT CALLBACK Win32Window::RouteWindowMessage(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Scaled non-client parts on systems before per-monitor awareness v2.
    if (HMODULE user32 = LoadLibraryA("User32.dll")) {
      using EnableFn = BOOL(WINAPI*)(HWND);
      if (auto enable = reinterpret_cast<EnableFn>(
              reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")))) {
        enable(window);
      }
      FreeLibrary(user32);
    }
    if (self) self->window_ = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
    return self->HandleWindowMessage(window, message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      window_ = nullptr;
      DestroyHostWindow();
      if (quitWhenDestroyed_) PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (content_) {
        const RECT area = ClientArea();
        MoveWindow(content_, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   TRUE);
      }
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const double scale =
          static_cast<double>(hostSeams().monitorDpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST))) / 96.0;
      limits->ptMinTrackSize.x = static_cast<LONG>(kMinimumWindowSize.cx * scale);
      limits->ptMinTrackSize.y = static_cast<LONG>(kMinimumWindowSize.cy * scale);
      return 0;
    }
    case WM_ACTIVATE:
      if (content_) SetFocus(content_);
      return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplyThemeToTitleBar(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace quorvel::host
