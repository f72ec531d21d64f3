// The host's file-chooser plug-in. Its channel "zz.quorvel/file_chooser" is open and
// answers every method "not implemented" for now.
#include "file_chooser/file_chooser_plugin_c_api.h"

#include <memory>

#include "quorvel/engine/client.h"

namespace {

using namespace quorvel::engine;

class FileChooserPlugin final : public Plugin {
 public:
  explicit FileChooserPlugin(Messenger messenger) : channel_(messenger, "zz.quorvel/file_chooser") {
    channel_.setMethodCallHandler(
        [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->notImplemented(); });
  }
  ~FileChooserPlugin() override { channel_.setMethodCallHandler(nullptr); }

 private:
  MethodChannel channel_;
};

}  // namespace

void FileChooserPluginRegisterWithRegistrar(QuorvelRegistrarRef registrar) {
  PluginRegistrar& owner = PluginRegistrar::forHandle(registrar);
  owner.addPlugin(std::make_unique<FileChooserPlugin>(owner.messenger()));
}
