// The application's side of the secure-storage channel: the per-user
// encrypted store as a SecureStore. The plug-in carries the operations out in
// the host process, one at a time on its main thread.
#pragma once

#include "platform/secure_store.h"
#include "quorvel/engine/messenger.h"

namespace quorvel_secure_storage {

// Blocking calls: use it from the application thread or a worker, never from
// the engine's main thread (the call would wait for itself).
// Failures: the store's file-system failure arrives as
// quorvel::FileSystemFailure, a damaged store file as quorvel::FormatFailure,
// anything else as quorvel::ChannelError; no plug-in: quorvel::MissingPlugin.
class ChannelSecureStore final : public quorvel::SecureStore {
 public:
  explicit ChannelSecureStore(quorvel::engine::Messenger messenger);

  std::optional<std::string> read(const std::string& key) override;
  void write(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

 private:
  quorvel::engine::Messenger messenger_;
};

}  // namespace quorvel_secure_storage
