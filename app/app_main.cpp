// The application library's entry point: the engine runs it on the
// application thread with the host's arguments.
#include <string>
#include <vector>

#include "agent/background_sync.h"
#include "agent/main.h"
#include "quorvel/engine/application.h"
#include "quorvel/engine/engine.h"
#include "secure_storage/secure_storage_client.h"

namespace {

void runApp(quorvel::engine::Engine engine, std::vector<std::string> arguments) {
  // The per-user store lives in the host, behind its plug-in's channel.
  static quorvel_secure_storage::ChannelSecureStore store(engine.messenger());
  quorvel::agentServices().store = &store;
  quorvel::mainSteps().exit = [](int code) { quorvel::engine::exitProcess(code); };
  quorvel::main(arguments);
}

}  // namespace

QUORVEL_APPLICATION_ENTRY(runApp)
