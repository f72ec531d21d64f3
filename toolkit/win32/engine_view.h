// Shows a widget tree in the engine's view window (Windows).
//
// The application's entry point runs on its own thread; it hands the root
// to the main thread with runOnEngineView and returns. On the main thread
// the view's window gets a Renderer child that follows its size and DPI,
// the fonts come from the engine's asset folder, the first painted frame
// is reported to the view (the host shows its window at the view's first
// frame), the top-level window's show, hide, minimise and activation drive
// the lifecycle state, and the view's system-font notice reloads the fonts.
// Everything goes with the view when the engine shuts down.
#pragma once

#include <functional>
#include <string>

#include "quorvel/engine/engine.h"
#include "toolkit/framework.h"

namespace quorvel::tk::win32 {

class Renderer;

struct EngineViewOptions {
  // The folder that holds "assets/..."; empty: data\app_assets beside the program.
  std::wstring assetRoot;
  // Main thread, once the tree is shown in the view (before its first frame is reported).
  std::function<void(App&, Renderer&)> onStarted;
};

// Any thread. `makeRoot` runs on the main thread. False when the engine is
// shut down (nothing will be shown); a missing view is reported on stderr.
bool runOnEngineView(engine::Engine engine, std::function<WidgetPtr()> makeRoot,
                     EngineViewOptions options = {});

// Any thread: runs `task` on the engine's main thread later (a worker's
// result going back to the widget tree). False when the engine is shut
// down and the task was dropped.
bool postToMainThread(engine::Engine engine, std::function<void()> task);

// The same as a function value, for code that takes a main-thread poster
// (ui::ThreadTaskRunner).
std::function<void(std::function<void()>)> mainThreadPoster(engine::Engine engine);

}  // namespace quorvel::tk::win32
