// C++ handles on the engine's view (Windows): the view controller that owns
// an engine and its view window, and the view itself. Header only, over
// <quorvel/engine/view_api.h>. Main thread unless a function says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "quorvel/engine/engine.h"
#include "quorvel/engine/view_api.h"

namespace quorvel::engine {

// Non-owning handle on a view.
class View {
 public:
  View() = default;
  explicit View(QuorvelViewRef handle) : handle_(handle) {}
  QuorvelViewRef handle() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  // The child window to embed (an HWND). Any thread.
  void* nativeWindow() const { return QuorvelViewGetNativeWindow(handle_); }

  // Runs `callback` once after the next rendered frame (replacing one that
  // has not run yet).
  void setNextFrameCallback(std::function<void()> callback) const {
    auto* boxed = new std::function<void()>(std::move(callback));
    QuorvelViewSetNextFrameCallback(
        handle_, [](void* data) { (*static_cast<std::function<void()>*>(data))(); }, boxed,
        [](void* data) { delete static_cast<std::function<void()>*>(data); });
  }
  void forceRedraw() const { QuorvelViewForceRedraw(handle_); }
  void reloadSystemFonts() const { QuorvelViewReloadSystemFonts(handle_); }
  std::uint32_t fontGeneration() const { return QuorvelViewGetFontGeneration(handle_); }
  std::uint64_t frameCount() const { return QuorvelViewGetFrameCount(handle_); }

  // The result when a top-level message hook handled the message.
  std::optional<std::intptr_t> handleTopLevelMessage(void* window, std::uint32_t message,
                                                     std::uintptr_t wparam,
                                                     std::intptr_t lparam) const {
    std::intptr_t result = 0;
    if (QuorvelViewHandleTopLevelMessage(handle_, window, message, wparam, lparam, &result)) {
      return result;
    }
    return std::nullopt;
  }

 private:
  QuorvelViewRef handle_ = nullptr;
};

// The view of an engine, for code that has only the engine. Any thread.
inline View viewOf(Engine engine) { return View(QuorvelEngineGetView(engine.handle())); }

// Owns an engine started for a project together with its view; destruction
// shuts the engine down (channels, plug-ins, then the view).
class WindowedViewController {
 public:
  // Null when the engine cannot start; view() is empty when only the view
  // window could not be made.
  static std::unique_ptr<WindowedViewController> create(int width, int height,
                                                        const Project& project) {
    std::vector<const char*> storage;
    const QuorvelProjectDesc desc = describeProject(project, storage);
    QuorvelViewControllerRef handle = QuorvelViewControllerCreateWithView(width, height, &desc);
    if (!handle) return nullptr;
    return std::unique_ptr<WindowedViewController>(new WindowedViewController(handle));
  }
  ~WindowedViewController() { QuorvelViewControllerDestroy(handle_); }
  WindowedViewController(const WindowedViewController&) = delete;
  WindowedViewController& operator=(const WindowedViewController&) = delete;

  Engine engine() const { return Engine(QuorvelViewControllerGetEngine(handle_)); }
  View view() const { return View(QuorvelViewControllerGetView(handle_)); }

 private:
  explicit WindowedViewController(QuorvelViewControllerRef handle) : handle_(handle) {}
  QuorvelViewControllerRef handle_;
};

// See QuorvelGetDpiForMonitor. Any thread.
inline unsigned monitorDpi(void* monitor) { return QuorvelGetDpiForMonitor(monitor); }

}  // namespace quorvel::engine
