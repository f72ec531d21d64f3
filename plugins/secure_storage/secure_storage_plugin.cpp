#include "secure_storage/secure_storage_plugin.h"

#include "common/errors.h"

#ifdef _WIN32
#include "platform/app_dir.h"
#endif

namespace quorvel_secure_storage {

using quorvel::engine::CodecMap;
using quorvel::engine::CodecValue;
using quorvel::engine::MethodCall;
using quorvel::engine::MethodResult;

SecureStoragePlugin::SecureStoragePlugin(std::unique_ptr<quorvel::SecureStore> store)
    : store_(std::move(store)) {}

void SecureStoragePlugin::registerWith(quorvel::engine::PluginRegistrar& registrar,
                                       std::unique_ptr<quorvel::SecureStore> store) {
  auto plugin = std::make_unique<SecureStoragePlugin>(std::move(store));
  quorvel::engine::MethodChannel channel(registrar.messenger(), kChannelName);
  // The registrar destroys the plug-in only after the handlers are released.
  channel.setMethodCallHandler(
      [p = plugin.get()](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        p->handle(call, std::move(result));
      });
  registrar.addPlugin(std::move(plugin));
}

namespace {

const std::string* textArgument(const CodecValue& arguments, const char* name) {
  const CodecValue* value = arguments.find(name);
  return value ? value->getIf<std::string>() : nullptr;
}

void storageFailure(MethodResult& result, const std::exception& failure) {
  const char* kind = "other";
  std::int64_t code = 0;
  if (const auto* fs = dynamic_cast<const quorvel::FileSystemFailure*>(&failure)) {
    kind = "file_system";
    code = fs->code;
  } else if (dynamic_cast<const quorvel::FormatFailure*>(&failure) ||
             dynamic_cast<const quorvel::TypeFailure*>(&failure)) {
    kind = "format";
  }
  result.error("storage_failure", failure.what(),
               CodecMap{{"kind", kind}, {"code", CodecValue::int64(code)}});
}

}  // namespace

void SecureStoragePlugin::handle(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  const bool known = call.method == "read" || call.method == "write" || call.method == "delete";
  if (!known) {
    result->notImplemented();
    return;
  }
  const std::string* key = textArgument(call.arguments, "key");
  const std::string* value = textArgument(call.arguments, "value");
  if (!key || (call.method == "write" && !value)) {
    result->error("invalid_arguments", "expected {\"key\": text" +
                                           std::string(call.method == "write" ? ", \"value\": text}"
                                                                              : "}"));
    return;
  }
  try {
    if (call.method == "read") {
      const auto stored = store_->read(*key);
      result->success(stored ? CodecValue(*stored) : CodecValue());
    } else if (call.method == "write") {
      store_->write(*key, *value);
      result->success();
    } else {
      store_->remove(*key);
      result->success();
    }
  } catch (const std::exception& failure) {
    storageFailure(*result, failure);
  }
}

#ifdef _WIN32
std::unique_ptr<quorvel::SecureStore> userStore() {
  return std::make_unique<quorvel::FileSecureStore>(quorvel::applicationSupportDirectory,
                                                    quorvel::currentUserProtector());
}
#endif

}  // namespace quorvel_secure_storage
