// The main window with a running engine in this process (the stand-in
// application of the test tree): content, plug-ins, channel, the order in
// which its messages reach the engine, and release at WM_DESTROY.
#include "host/engine_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "host/host_main.h"

namespace quorvel::host {
namespace {

using namespace quorvel::engine;

void pumpUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < until) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

std::string testApplication() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path, n);
  text = text.substr(0, text.find_last_of(L"\\/")) + L"\\e2e\\quorvel\\data\\app.so";
  return std::string(text.begin(), text.end());  // ASCII build paths
}

std::optional<MethodReply> call(Engine engine, const char* channel, const char* method) {
  std::optional<MethodReply> reply;
  MethodChannel(engine.messenger(), channel).invokeMethod(method, {}, [&](MethodReply r) {
    reply = std::move(r);
  });
  pumpUntil([&] { return reply.has_value(); });
  return reply;
}

TEST(EngineWindowInProcess, EmbedsTheViewRegistersPluginsAndRoutesMessages) {
  Project project = MakeEngineProject({});
  project.applicationLibrary = testApplication();
  EngineWindow window(project);
  ASSERT_TRUE(window.CreateHostWindow(L"in-process", POINT{10, 10}, SIZE{640, 400}));
  HWND top = window.WindowHandle();
  WindowedViewController* controller = window.ViewController();
  ASSERT_NE(controller, nullptr);
  const View view = controller->view();
  HWND content = static_cast<HWND>(view.nativeWindow());
  EXPECT_EQ(GetParent(content), top);
  EXPECT_FALSE(IsWindowVisible(top));

  // Shown at the first frame: this command line names no flag.
  pumpUntil([&] { return IsWindowVisible(top) != 0; });
  EXPECT_TRUE(IsWindowVisible(top));
  EXPECT_GE(view.frameCount(), 1u);

  // Plug-ins: the capacity channel answers; the window channel is open.
  const auto capacity = call(controller->engine(), "quorvel_capacity", "getPlatformVersion");
  ASSERT_TRUE(capacity.has_value());
  EXPECT_TRUE(capacity->isSuccess());
  const auto hide = call(controller->engine(), kWindowChannelName, "hide");
  ASSERT_TRUE(hide.has_value());
  EXPECT_TRUE(hide->isSuccess());
  EXPECT_FALSE(IsWindowVisible(top));

  // The engine's hook sees the window's messages first, except WM_CLOSE.
  struct Seen {
    int close = 0, font = 0, handled = 0;
  } seen;
  QuorvelViewAddTopLevelMessageHook(
      view.handle(),
      [](void*, uint32_t message, uintptr_t, intptr_t, intptr_t* result, void* data) -> int {
        auto* s = static_cast<Seen*>(data);
        if (message == WM_CLOSE) ++s->close;
        if (message == WM_FONTCHANGE) ++s->font;
        if (message == WM_APP + 7) {
          ++s->handled;
          *result = 1234;
          return 1;
        }
        return 0;
      },
      &seen);
  ShowWindow(top, SW_SHOW);
  EXPECT_EQ(SendMessageW(top, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindowVisible(top));
  EXPECT_TRUE(IsWindow(top));
  EXPECT_EQ(seen.close, 0);
  EXPECT_EQ(SendMessageW(top, WM_APP + 7, 0, 0), 1234);
  EXPECT_EQ(seen.handled, 1);
  const std::uint32_t generation = view.fontGeneration();
  SendMessageW(top, WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(seen.font, 1);
  EXPECT_EQ(view.fontGeneration(), generation + 1);

  // The content follows the window's size.
  SetWindowPos(top, nullptr, 0, 0, 800, 500, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  RECT client{}, child{};
  GetClientRect(top, &client);
  GetClientRect(content, &child);
  EXPECT_EQ(child.right, client.right);
  EXPECT_EQ(child.bottom, client.bottom);

  // WM_DESTROY releases the channel and the engine with its view.
  DestroyWindow(top);
  EXPECT_EQ(window.WindowHandle(), nullptr);
  EXPECT_EQ(window.ViewController(), nullptr);
  EXPECT_FALSE(IsWindow(content));
}

}  // namespace
}  // namespace quorvel::host
