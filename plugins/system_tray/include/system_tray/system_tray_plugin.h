// The system-tray plug-in: one notification-area icon through
// Shell_NotifyIcon, owned by a hidden window of its own that receives the
// icon's mouse messages and the context menu's commands and passes them to
// the application as events (system_tray_channel.h).
//
// Threads: made, answered and destroyed on the engine's main thread, whose
// message loop serves the hidden window.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "quorvel/engine/method_channel.h"
#include "quorvel/engine/plugin_registrar.h"

namespace quorvel_system_tray {

class SystemTrayPlugin final : public quorvel::engine::Plugin {
 public:
  // The icon's callback message and its identifier under the hidden window.
  static constexpr UINT kIconMessage = WM_APP + 1;
  static constexpr UINT kPopUpMessage = WM_APP + 2;
  static constexpr UINT kIconId = 1;

  explicit SystemTrayPlugin(quorvel::engine::Messenger messenger);
  ~SystemTrayPlugin() override;
  SystemTrayPlugin(const SystemTrayPlugin&) = delete;
  SystemTrayPlugin& operator=(const SystemTrayPlugin&) = delete;

  // Makes the plug-in, answers the channel with it and hands it to the
  // registrar; the pointer stays valid until the engine shuts down.
  static SystemTrayPlugin* registerWith(quorvel::engine::PluginRegistrar& registrar);

  void handle(const quorvel::engine::MethodCall& call,
              std::unique_ptr<quorvel::engine::MethodResult> result);

  // The hidden window (tests post the shell's messages to it).
  HWND window() const { return window_; }
  bool iconAdded() const { return added_; }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool notify(DWORD action, UINT flags);
  void sendEvent(const char* method, quorvel::engine::CodecValue arguments = {});
  void popUp();

  quorvel::engine::Messenger messenger_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  HMENU menu_ = nullptr;
  std::wstring toolTip_;
  bool added_ = false;
  UINT taskbarCreated_ = 0;
};

}  // namespace quorvel_system_tray
