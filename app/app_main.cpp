// The application library's entry point: the engine runs it on the
// application thread with the host's arguments.
#include <string>
#include <vector>

#include "agent/background_sync.h"
#include "agent/main.h"
#include "app/registration_binding.h"
#include "quorvel/engine/application.h"
#include "quorvel/engine/engine.h"
#include "secure_storage/secure_storage_client.h"
#include "system_tray/system_tray_client.h"
#include "toolkit/win32/engine_view.h"
#include "ui/brand.h"
#include "ui/windows_tray.h"

namespace {

void runApp(quorvel::engine::Engine engine, std::vector<std::string> arguments) {
  // The per-user store lives in the host, behind its plug-in's channel.
  static quorvel_secure_storage::ChannelSecureStore store(engine.messenger());
  quorvel::agentServices().store = &store;
  quorvel::mainSteps().exit = [](int code) { quorvel::engine::exitProcess(code); };
  quorvel::ui::trayServices() = quorvel_system_tray::channelTrayServices(
      engine, [] { return quorvel::synchronize(false); });
  quorvel::mainSteps().initializeTray = [] { quorvel::ui::windowsTray().initializeAndWait(); };
  quorvel::mainSteps().runApplicationRoot = [engine] {
    quorvel::tk::win32::runOnEngineView(engine, [engine] {
      // Runs on the main thread, where the screen reads its environment.
      quorvel::ui::setRegistrationEnvironment(quorvel::ui::agentRegistrationEnvironment(engine));
      return quorvel::tk::make<quorvel::ui::QuorvelApp>();
    });
  };
  quorvel::main(arguments);
}

}  // namespace

QUORVEL_APPLICATION_ENTRY(runApp)
