// The host's main window: a Win32Window that embeds the engine's view as
// its only child, registers the plug-ins and answers the window channel
// "zz.quorvel/window" ("show", "hide"). Closing it only hides it.
//
// Main thread, like its base; the engine delivers the channel's calls and
// the next-frame callback on that thread too.
#pragma once

#include <memory>

#include "host/win32_window.h"
#include "quorvel/engine/client.h"
#include "quorvel/engine/view.h"

namespace quorvel::host {

inline constexpr char kWindowChannelName[] = "zz.quorvel/window";

class EngineWindow : public Win32Window {
 public:
  explicit EngineWindow(const engine::Project& project);
  ~EngineWindow() override;

  void DispatchWindowCall(const engine::MethodCall& call,
                          std::unique_ptr<engine::MethodResult> result);
  // The next-frame callback: shows the window unless the whole command line
  // names a non-interactive mode.
  void ShowAtFirstFrame();

  // The running engine's view controller (none before CreateContent).
  engine::WindowedViewController* ViewController() const { return viewController_.get(); }

 protected:
  LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool CreateContent() override;
  void ReleaseContent() override;

 private:
  engine::Project project_;
  std::unique_ptr<engine::WindowedViewController> viewController_;
  std::unique_ptr<engine::MethodChannel> windowChannel_;
};

}  // namespace quorvel::host
