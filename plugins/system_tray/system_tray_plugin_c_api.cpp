// The host's system-tray plug-in. Its channel "zz.quorvel/system_tray" is open and
// answers every method "not implemented" for now.
#include "system_tray/system_tray_plugin_c_api.h"

#include <memory>

#include "quorvel/engine/client.h"

namespace {

using namespace quorvel::engine;

class SystemTrayPlugin final : public Plugin {
 public:
  explicit SystemTrayPlugin(Messenger messenger) : channel_(messenger, "zz.quorvel/system_tray") {
    channel_.setMethodCallHandler(
        [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->notImplemented(); });
  }
  ~SystemTrayPlugin() override { channel_.setMethodCallHandler(nullptr); }

 private:
  MethodChannel channel_;
};

}  // namespace

void SystemTrayPluginRegisterWithRegistrar(QuorvelRegistrarRef registrar) {
  PluginRegistrar& owner = PluginRegistrar::forHandle(registrar);
  owner.addPlugin(std::make_unique<SystemTrayPlugin>(owner.messenger()));
}
