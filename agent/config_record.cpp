#include "agent/config_record.h"

namespace quorvel {

std::optional<Json> readConfigurationRecord(SecureStore& store) {
  const auto text = store.read(std::string(kConfigurationKey));
  if (!text) return std::nullopt;
  return decodeObject(*text, kStoredJsonDepth);
}

void writeConfigurationRecord(SecureStore& store, const Json& record) {
  expectObject(record, "configuration record");
  store.write(std::string(kConfigurationKey), encodeJson(record));
}

void deleteConfigurationRecord(SecureStore& store) {
  store.remove(std::string(kConfigurationKey));
}

std::string supportFile(const std::string& directory, std::string_view name) {
  return directory + "/" + std::string(name);
}

FileLock lockSync(const std::string& directory) {
  return FileLock::acquire(supportFile(directory, "sync.lock"), LockWait::Blocking);
}

FileLock tryLockAgent(const std::string& directory) {
  return FileLock::acquire(supportFile(directory, "agent.lock"), LockWait::NonBlocking);
}

}  // namespace quorvel
