// The engine's view as the host uses it: a child window, frames rendered
// while hidden, one next-frame callback, the top-level message hook.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

#include "quorvel/engine/view.h"

namespace quorvel::host {
namespace {

using namespace quorvel::engine;

void pumpFor(int ms, const std::function<bool()>& done = [] { return false; }) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

std::unique_ptr<WindowedViewController> makeController(int width = 320, int height = 200) {
  return WindowedViewController::create(width, height, Project{});
}

TEST(EngineView, IsAChildWindowFoundByItsEngine) {
  auto controller = makeController();
  ASSERT_NE(controller, nullptr);
  const View view = controller->view();
  ASSERT_TRUE(view);
  HWND window = static_cast<HWND>(view.nativeWindow());
  ASSERT_TRUE(IsWindow(window));
  EXPECT_TRUE(GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 200);
  EXPECT_EQ(viewOf(controller->engine()).handle(), view.handle());

  controller.reset();
  EXPECT_FALSE(IsWindow(window));
}

void paintNothing(void*, int, int, void*) {}

TEST(EngineView, NextFrameCallbackRunsOnceAfterAFrameEvenWhileHidden) {
  auto controller = makeController();
  const View view = controller->view();
  HWND parent = CreateWindowExW(0, L"STATIC", L"hidden host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                nullptr, nullptr, nullptr, nullptr);
  SetParent(static_cast<HWND>(view.nativeWindow()), parent);
  ASSERT_FALSE(IsWindowVisible(parent));
  QuorvelViewSetFramePainter(view.handle(), &paintNothing, nullptr, nullptr);

  int calls = 0;
  std::uint64_t framesAtCall = 0;
  view.setNextFrameCallback([&] {
    ++calls;
    framesAtCall = view.frameCount();
  });
  const std::uint64_t before = view.frameCount();
  // Requests before the main thread gets to them give one frame.
  view.forceRedraw();
  view.forceRedraw();
  EXPECT_EQ(calls, 0);  // never inside the request
  pumpFor(3000, [&] { return calls > 0; });
  pumpFor(100);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(framesAtCall, before + 1);
  EXPECT_EQ(view.frameCount(), before + 1);

  view.forceRedraw();
  pumpFor(3000, [&] { return view.frameCount() == before + 2; });
  EXPECT_EQ(calls, 1);
  controller.reset();
  DestroyWindow(parent);
}

// The host shows its window at the next frame: redraws before the
// application has set its painter are no frames, so the first frame that
// runs the callback is painted by the application.
TEST(EngineView, NextFrameCallbackWaitsForTheApplicationsFirstFrame) {
  auto controller = makeController(64, 48);
  const View view = controller->view();
  struct Seen {
    int painted = 0, calls = 0, paintedAtCall = -1;
  } seen;
  view.setNextFrameCallback([&] {
    ++seen.calls;
    seen.paintedAtCall = seen.painted;
  });
  view.forceRedraw();
  pumpFor(300);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(view.frameCount(), 0u);

  QuorvelViewSetFramePainter(
      view.handle(),
      [](void* dc, int width, int height, void* data) {
        ++static_cast<Seen*>(data)->painted;
        RECT all{0, 0, width, height};
        FillRect(static_cast<HDC>(dc), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      },
      &seen, nullptr);
  view.forceRedraw();
  pumpFor(3000, [&] { return seen.calls > 0; });
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.paintedAtCall, 1);
  EXPECT_EQ(view.frameCount(), 1u);
  controller.reset();
}

TEST(EngineView, PendingCallbackIsReleasedWithTheView) {
  auto controller = makeController();
  auto alive = std::make_shared<int>(1);
  std::weak_ptr<int> watch = alive;
  controller->view().setNextFrameCallback([keep = std::move(alive)] {});
  EXPECT_FALSE(watch.expired());
  controller.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(EngineView, TopLevelHooksAreAskedInOrderUntilOneHandles) {
  auto controller = makeController();
  const View view = controller->view();
  int declined = 0;
  auto decline = [](void*, uint32_t, uintptr_t, intptr_t, intptr_t*, void* data) -> int {
    ++*static_cast<int*>(data);
    return 0;
  };
  auto handle = [](void*, uint32_t message, uintptr_t, intptr_t, intptr_t* result, void*) -> int {
    if (message != WM_GETMINMAXINFO) return 0;
    *result = 42;
    return 1;
  };
  EXPECT_FALSE(view.handleTopLevelMessage(nullptr, WM_GETMINMAXINFO, 0, 0));
  QuorvelViewAddTopLevelMessageHook(view.handle(), decline, &declined);
  const int id = QuorvelViewAddTopLevelMessageHook(view.handle(), handle, nullptr);
  EXPECT_EQ(view.handleTopLevelMessage(nullptr, WM_GETMINMAXINFO, 0, 0), 42);
  EXPECT_FALSE(view.handleTopLevelMessage(nullptr, WM_MOVE, 0, 0));
  EXPECT_EQ(declined, 2);
  QuorvelViewRemoveTopLevelMessageHook(view.handle(), id);
  EXPECT_FALSE(view.handleTopLevelMessage(nullptr, WM_GETMINMAXINFO, 0, 0));
}

TEST(EngineView, FontReloadAndPainterRenderANewFrame) {
  auto controller = makeController(64, 48);
  const View view = controller->view();
  struct Painted {
    int calls = 0, width = 0, height = 0;
  } painted;
  QuorvelViewSetFramePainter(
      view.handle(),
      [](void*, int width, int height, void* data) {
        auto* p = static_cast<Painted*>(data);
        ++p->calls;
        p->width = width;
        p->height = height;
      },
      &painted, nullptr);
  const std::uint32_t generation = view.fontGeneration();
  view.reloadSystemFonts();
  EXPECT_EQ(view.fontGeneration(), generation + 1);
  pumpFor(3000, [&] { return painted.calls > 0; });
  EXPECT_EQ(painted.calls, 1);
  EXPECT_EQ(painted.width, 64);
  EXPECT_EQ(painted.height, 48);
}

TEST(EngineView, MonitorDpiIsKnown) {
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  EXPECT_GE(monitorDpi(primary), 96u);
  EXPECT_GE(monitorDpi(nullptr), 96u);
}

}  // namespace
}  // namespace quorvel::host
