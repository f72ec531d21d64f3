/*
 * Builds the engine inside the host window and takes it down in a fixed order. CreateContent
 * starts the view controller at the client area's size, registers the plug-ins, opens the window
 * channel, attaches the view and leaves showing the window to the first frame. From then on the
 * view sees messages before the base class, except WM_CLOSE.
 */
#include "host/engine_window.h"

#include <cwchar>

#include "host/plugin_registration.h"

namespace quorvel::host {

EngineWindow::EngineWindow(const engine::Project& project) : project_(project) {}

EngineWindow::~EngineWindow() {
  // Channel, then the engine (and with it the plug-ins and the view).
  if (windowChannel_) windowChannel_->setMethodCallHandler(nullptr);
  windowChannel_.reset();
  viewController_.reset();
}

LRESULT EngineWindow::HandleWindowMessage(HWND window, UINT message, WPARAM wparam,
                                          LPARAM lparam) {
  if (message == WM_CLOSE) {
    // The close box hides; the process goes on with its tray icon.
    ShowWindow(window, SW_HIDE);
    return 0;
  }
  // Null before CreateContent and after ReleaseContent; messages then go straight to the base
  // class.
  if (viewController_) {
    const engine::View view = viewController_->view();
    // A handled message ends here with the engine's result, so fonts are reloaded only for a
    // WM_FONTCHANGE that the view left unhandled.
    if (auto handled = view.handleTopLevelMessage(window, message, wparam, lparam)) {
      return static_cast<LRESULT>(*handled);
    }
    if (message == WM_FONTCHANGE) view.reloadSystemFonts();
  }
  return Win32Window::HandleWindowMessage(window, message, wparam, lparam);
}

bool EngineWindow::CreateContent() {
  Win32Window::CreateContent();
  const RECT area = ClientArea();
  viewController_ = engine::WindowedViewController::create(area.right - area.left,
                                                           area.bottom - area.top, project_);
  if (!viewController_ || !viewController_->engine() || !viewController_->view()) return false;
  const engine::Engine running = viewController_->engine();
  RegisterAllPlugins(running);
  windowChannel_ = std::make_unique<engine::MethodChannel>(running.messenger(), kWindowChannelName);
  windowChannel_->setMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        DispatchWindowCall(call, std::move(result));
      });
  const engine::View view = viewController_->view();
  AttachContent(static_cast<HWND>(view.nativeWindow()));
  view.setNextFrameCallback([this] { ShowAtFirstFrame(); });
  view.forceRedraw();
  return true;
}

void EngineWindow::ReleaseContent() {
  // The handler captures `this`, so it is removed while the engine still runs, before the channel
  // and the controller go.
  if (windowChannel_) windowChannel_->setMethodCallHandler(nullptr);
  windowChannel_.reset();
  viewController_.reset();
}

void EngineWindow::DispatchWindowCall(const engine::MethodCall& call,
                                      std::unique_ptr<engine::MethodResult> result) {
  HWND window = WindowHandle();
  if (call.method == "hide") {
    ShowWindow(window, SW_HIDE);
    result->success();
  } else if (call.method == "show") {
    // SW_SHOW would leave a minimised window minimised; SW_RESTORE brings it back to its normal
    // size.
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window);
    result->success();
  } else {
    result->notImplemented();
  }
}

void EngineWindow::ShowAtFirstFrame() {
  const wchar_t* commandLine = GetCommandLineW();
  if (std::wcsstr(commandLine, L"--sync-once")) return;
  if (std::wcsstr(commandLine, L"--background-agent")) return;
  ShowNormal();
}

}  // namespace quorvel::host
