#include "host/win32_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "host/host_seams.h"

namespace quorvel::host {
namespace {

// Puts the real calls back after each test.
class HostWindow : public ::testing::Test {
 protected:
  void TearDown() override { hostSeams() = defaultHostSeams(); }
};

struct CreatedAt {
  int x, y, width, height;
  DWORD style;
  std::wstring className;
  std::wstring title;
};
std::vector<CreatedAt> created;
unsigned fakeDpi = 96;

unsigned fakeMonitorDpi(HMONITOR) { return fakeDpi; }
HWND recordingCreate(DWORD ex, LPCWSTR cls, LPCWSTR title, DWORD style, int x, int y, int w, int h,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  created.push_back({x, y, w, h, style, cls, title});
  return CreateWindowExW(ex, cls, title, style, x, y, w, h, parent, menu, instance, parameter);
}
HWND failingCreate(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                   LPVOID) {
  return nullptr;
}

TEST_F(HostWindow, ScalesOriginAndSizeByTheMonitorDpi) {
  struct Case {
    unsigned dpi;
    int x, y, width, height;
  };
  const Case cases[] = {{96, 10, 10, 1280, 720}, {144, 15, 15, 1920, 1080},
                        {120, 12, 12, 1600, 900}, {168, 17, 17, 2240, 1260}};
  hostSeams().monitorDpi = &fakeMonitorDpi;
  hostSeams().createWindow = &recordingCreate;
  for (const Case& c : cases) {
    created.clear();
    fakeDpi = c.dpi;
    {
      Win32Window window;
      ASSERT_TRUE(window.CreateHostWindow(L"quorvel", POINT{10, 10}, SIZE{1280, 720}));
      ASSERT_EQ(created.size(), 1u);
      const CreatedAt& at = created[0];
      EXPECT_EQ(at.x, c.x) << c.dpi;
      EXPECT_EQ(at.y, c.y) << c.dpi;
      EXPECT_EQ(at.width, c.width) << c.dpi;
      EXPECT_EQ(at.height, c.height) << c.dpi;
      EXPECT_EQ(at.className, kWindowClassName);
      EXPECT_EQ(at.title, L"quorvel");
      EXPECT_EQ(at.style, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
      ASSERT_NE(window.WindowHandle(), nullptr);
      EXPECT_FALSE(IsWindowVisible(window.WindowHandle()));
      EXPECT_TRUE(Win32Window::ClassRegistered());
      EXPECT_EQ(Win32Window::LiveCount(), 1);
    }
    EXPECT_EQ(Win32Window::LiveCount(), 0);
    EXPECT_FALSE(Win32Window::ClassRegistered());
  }
}

TEST_F(HostWindow, CreationFailureLeavesNoWindow) {
  hostSeams().createWindow = &failingCreate;
  Win32Window window;
  EXPECT_FALSE(window.CreateHostWindow(L"quorvel", POINT{10, 10}, SIZE{1280, 720}));
  EXPECT_EQ(window.WindowHandle(), nullptr);
}

class ScopedThemeValue {
 public:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  ScopedThemeValue() {
    DWORD size = sizeof(saved_);
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", RRF_RT_ANY, &type, &saved_,
                     &size) == ERROR_SUCCESS && type == REG_DWORD) {
      hadValue_ = true;
    }
  }
  ~ScopedThemeValue() {
    if (hadValue_) setDword(saved_);
    else remove();
  }
  void setDword(DWORD value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &value, sizeof(value));
  }
  void setText(const wchar_t* value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_SZ, value,
                    static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
  }
  void remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme"); }

 private:
  DWORD saved_ = 0;
  bool hadValue_ = false;
};

struct AttributeSet {
  DWORD attribute;
  BOOL value;
};
std::vector<AttributeSet> attributes;
HRESULT recordingSetAttribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
  EXPECT_EQ(size, sizeof(BOOL));
  attributes.push_back({attribute, *static_cast<const BOOL*>(value)});
  return S_OK;
}

TEST_F(HostWindow, TitleBarFollowsTheAppsTheme) {
  ScopedThemeValue theme;
  hostSeams().setWindowAttribute = &recordingSetAttribute;
  HWND window = CreateWindowExW(0, L"STATIC", L"t", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  struct Case {
    std::optional<DWORD> dword;
    const wchar_t* text;
    std::optional<BOOL> dark;
  };
  const Case cases[] = {{0u, nullptr, TRUE}, {1u, nullptr, FALSE}, {7u, nullptr, FALSE},
                        {std::nullopt, L"0", std::nullopt}, {std::nullopt, nullptr, std::nullopt}};
  for (const Case& c : cases) {
    attributes.clear();
    if (c.dword) theme.setDword(*c.dword);
    else if (c.text) theme.setText(c.text);
    else theme.remove();
    ApplyThemeToTitleBar(window);
    if (c.dark) {
      ASSERT_EQ(attributes.size(), 1u);
      EXPECT_EQ(attributes[0].attribute, 20u);
      EXPECT_EQ(attributes[0].value, *c.dark);
    } else {
      EXPECT_TRUE(attributes.empty());
    }
  }
  // A colour change while running is applied at once.
  theme.setDword(0);
  attributes.clear();
  {
    Win32Window host;
    ASSERT_TRUE(host.CreateHostWindow(L"theme", POINT{10, 10}, SIZE{200, 100}));
    ASSERT_EQ(attributes.size(), 1u);
    theme.setDword(1);
    SendMessageW(host.WindowHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    ASSERT_EQ(attributes.size(), 2u);
    EXPECT_EQ(attributes[1].value, FALSE);
  }
  DestroyWindow(window);
}

bool quitPosted() {
  MSG message;
  bool found = false;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) found = true;
  }
  return found;
}

TEST_F(HostWindow, DestructionPostsQuitOnlyWhenAsked) {
  for (bool quit : {false, true}) {
    Win32Window window;
    ASSERT_TRUE(window.CreateHostWindow(L"q", POINT{10, 10}, SIZE{200, 100}));
    window.SetQuitWhenDestroyed(quit);
    DestroyWindow(window.WindowHandle());
    EXPECT_EQ(window.WindowHandle(), nullptr);
    EXPECT_EQ(quitPosted(), quit);
  }
}

TEST_F(HostWindow, ContentFillsTheClientAreaAndFollowsDpiChanges) {
  Win32Window window;
  ASSERT_TRUE(window.CreateHostWindow(L"q", POINT{10, 10}, SIZE{400, 300}));
  HWND content = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5,
                                 window.WindowHandle(), nullptr, nullptr, nullptr);
  ASSERT_NE(content, nullptr);
  window.AttachContent(content);
  auto expectFilled = [&] {
    RECT client = window.ClientArea();
    RECT child{};
    GetClientRect(content, &child);
    EXPECT_EQ(child.right, client.right);
    EXPECT_EQ(child.bottom, client.bottom);
  };
  expectFilled();
  EXPECT_EQ(GetParent(content), window.WindowHandle());

  RECT suggested{40, 50, 40 + 600, 50 + 450};
  SendMessageW(window.WindowHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  RECT now{};
  GetWindowRect(window.WindowHandle(), &now);
  EXPECT_EQ(now.left, 40);
  EXPECT_EQ(now.top, 50);
  EXPECT_EQ(now.right - now.left, 600);
  EXPECT_EQ(now.bottom - now.top, 450);
  expectFilled();
}

TEST_F(HostWindow, MinimumTrackingSizeScalesWithTheMonitorDpi) {
  struct Case {
    unsigned dpi;
    LONG width, height;
  };
  const Case cases[] = {{96, 360, 400}, {120, 450, 500}, {144, 540, 600}};
  hostSeams().monitorDpi = &fakeMonitorDpi;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    fakeDpi = c.dpi;
    Win32Window window;
    ASSERT_TRUE(window.CreateHostWindow(L"q", POINT{10, 10}, SIZE{800, 600}));
    MINMAXINFO limits{};
    SendMessageW(window.WindowHandle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, c.width);
    EXPECT_EQ(limits.ptMinTrackSize.y, c.height);
    // Made smaller, the window stops at its minimum.
    SetWindowPos(window.WindowHandle(), nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT now{};
    GetWindowRect(window.WindowHandle(), &now);
    EXPECT_EQ(now.right - now.left, c.width);
    EXPECT_EQ(now.bottom - now.top, c.height);
  }
}

}  // namespace
}  // namespace quorvel::host
