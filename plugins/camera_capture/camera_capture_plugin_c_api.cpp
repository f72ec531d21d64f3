// The host's camera-capture plug-in. Its channel "zz.quorvel/camera_capture" is open and
// answers every method "not implemented" for now.
#include "camera_capture/camera_capture_plugin_c_api.h"

#include <memory>

#include "quorvel/engine/client.h"

namespace {

using namespace quorvel::engine;

class CameraCapturePlugin final : public Plugin {
 public:
  explicit CameraCapturePlugin(Messenger messenger) : channel_(messenger, "zz.quorvel/camera_capture") {
    channel_.setMethodCallHandler(
        [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->notImplemented(); });
  }
  ~CameraCapturePlugin() override { channel_.setMethodCallHandler(nullptr); }

 private:
  MethodChannel channel_;
};

}  // namespace

void CameraCapturePluginRegisterWithRegistrar(QuorvelRegistrarRef registrar) {
  PluginRegistrar& owner = PluginRegistrar::forHandle(registrar);
  owner.addPlugin(std::make_unique<CameraCapturePlugin>(owner.messenger()));
}
