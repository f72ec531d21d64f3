// The secure-storage plug-in: read, write and delete of short texts by key in
// the per-user encrypted store, answered on the engine's main thread one call
// at a time, in the order the calls arrive.
//
// Channel "zz.quorvel/secure_storage", standard method codec:
//   "read"   {"key": text}                 -> text, or null when none
//   "write"  {"key": text, "value": text}  -> null
//   "delete" {"key": text}                 -> null (also when absent)
// Errors: "invalid_arguments"; "storage_failure" with the failure's text and
// details {"kind": "file_system" | "format" | "other", "code": integer}.
#pragma once

#include <memory>

#include "platform/secure_store.h"
#include "quorvel/engine/method_channel.h"
#include "quorvel/engine/plugin_registrar.h"

namespace quorvel_secure_storage {

inline constexpr const char* kChannelName = "zz.quorvel/secure_storage";

// Owned by its registrar; lives on the main thread.
class SecureStoragePlugin : public quorvel::engine::Plugin {
 public:
  explicit SecureStoragePlugin(std::unique_ptr<quorvel::SecureStore> store);

  // Makes the plug-in with `store`, answers the channel with it and hands it
  // to the registrar.
  static void registerWith(quorvel::engine::PluginRegistrar& registrar,
                           std::unique_ptr<quorvel::SecureStore> store);

  void handle(const quorvel::engine::MethodCall& call,
              std::unique_ptr<quorvel::engine::MethodResult> result);

 private:
  std::unique_ptr<quorvel::SecureStore> store_;
};

// The product's store: one DPAPI-protected file in the application-support
// directory (Windows only).
#ifdef _WIN32
std::unique_ptr<quorvel::SecureStore> userStore();
#endif

}  // namespace quorvel_secure_storage
