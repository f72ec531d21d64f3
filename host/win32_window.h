// The host's plain top-level window: class registration, creation scaled by
// the monitor's DPI, the title bar's theme, one child window filling the
// client area, and routing of window messages to the object.
//
// Main thread: the object, its window and its messages belong to the thread
// that runs the message loop.
#pragma once

#include <windows.h>

#include <string>

namespace quorvel::host {

inline constexpr wchar_t kWindowClassName[] = L"HOST_WIN32_WINDOW";
inline constexpr int kIconResourceId = 101;
// The smallest the top-level window can be made (outer size, logical pixels,
// scaled by its monitor's DPI): room for the app bar's wordmark and button
// and a readable column.
inline constexpr SIZE kMinimumWindowSize{360, 400};

// Dark title bar when the user's apps use the dark theme, light when they
// use the light one; unchanged when the setting cannot be read.
void ApplyThemeToTitleBar(HWND window);

class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden at origin and size (logical pixels, scaled by
  // the DPI of the monitor nearest to the origin), then its content. True
  // when both exist.
  bool CreateHostWindow(const std::wstring& title, POINT origin, SIZE size);
  // Releases the content and the window.
  void DestroyHostWindow();
  RECT ClientArea() const;
  HWND WindowHandle() const { return window_; }
  // Makes `content` the child that fills the client area.
  void AttachContent(HWND content);
  void SetQuitWhenDestroyed(bool quit) { quitWhenDestroyed_ = quit; }
  // Shows the window in its normal state; whether it was visible before.
  bool ShowNormal();

  static LRESULT CALLBACK RouteWindowMessage(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam);

  // Live window objects and whether the class is registered (for tests).
  static int LiveCount() { return liveCount_; }
  static bool ClassRegistered() { return classRegistered_; }

 protected:
  virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool CreateContent() { return true; }
  virtual void ReleaseContent() {}

  HWND ContentWindow() const { return content_; }

 private:
  bool quitWhenDestroyed_ = false;
  HWND window_ = nullptr;
  HWND content_ = nullptr;

  static int liveCount_;
  static bool classRegistered_;
};

}  // namespace quorvel::host
