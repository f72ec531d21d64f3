// The application's side of the system-tray plug-in: the tray component of
// ui/windows_tray.h over the channels of system_tray_channel.h, and the
// tray's services bound to the engine.
//
// Threads: the component's calls may be made from any thread; their
// completions and the listener's events run on the engine's main thread.
#pragma once

#include <functional>

#include "quorvel/engine/engine.h"
#include "quorvel/engine/messenger.h"
#include "ui/windows_tray.h"

namespace quorvel_system_tray {

class ChannelTrayComponent final : public quorvel::ui::TrayComponent {
 public:
  explicit ChannelTrayComponent(quorvel::engine::Messenger messenger);
  // Stops passing events on.
  ~ChannelTrayComponent() override;
  ChannelTrayComponent(const ChannelTrayComponent&) = delete;
  ChannelTrayComponent& operator=(const ChannelTrayComponent&) = delete;

  void setIcon(const std::string& path, const quorvel::ui::TrayIconOptions& options,
               quorvel::ui::Done done) override;
  void setToolTip(const std::string& text, quorvel::ui::Done done) override;
  // Identifiers count up from 1 over the component's life.
  void setContextMenu(std::vector<quorvel::ui::TrayMenuItem>& items,
                      quorvel::ui::Done done) override;
  void addListener(quorvel::ui::TrayListener* listener) override;
  void popUpContextMenu(quorvel::ui::Done done) override;
  void destroy(quorvel::ui::Done done) override;

  quorvel::engine::Messenger messenger() const { return messenger_; }

 private:
  void call(const char* method, quorvel::engine::CodecValue arguments, quorvel::ui::Done done);

  quorvel::engine::Messenger messenger_;
  int nextId_ = 1;
  bool listening_ = false;
};

// What an event method of the plug-in means to the tray.
quorvel::ui::TrayEvent trayEventFor(const std::string& method,
                                    const quorvel::engine::CodecValue& arguments);

// The tray's services over `engine`: one ChannelTrayComponent per
// engine (made at the first call for it, never destroyed), the window channel,
// `synchronize` on a thread of its own with its end posted to the main
// thread, the engine's process exit and the running executable's folder.
// Typically:
//   quorvel::ui::trayServices() =
//       channelTrayServices(engine, [] { return quorvel::synchronize(false); });
quorvel::ui::TrayServices channelTrayServices(quorvel::engine::Engine engine,
                                              std::function<bool()> synchronize);

}  // namespace quorvel_system_tray
