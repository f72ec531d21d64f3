#include "agent/monitoring_store.h"

#include "agent/config_record.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/app_dir.h"
#include "platform/files.h"

namespace quorvel {

Json readMonitoring(const std::string& directory) {
  const std::string path = supportFile(directory, "monitoring.json");
  const auto bytes = readFileIfExists(path);
  if (!bytes) return Json::object();
  // Undecodable bytes are a failure to read the file, not a JSON fault.
  if (!isValidUtf8(*bytes)) throw FileSystemFailure("not UTF-8 text", path, 0);
  return decodeObject(*bytes, kStoredJsonDepth);
}

void saveMonitoring(const std::string& directory, const Json& state,
                    const std::function<void()>& beforeRename) {
  expectObject(state, "monitoring state");
  const std::string text = encodeJson(state);
  const std::string temporary = supportFile(directory, "monitoring.json.tmp");
  writeFileFlushed(temporary, text);
  if (beforeRename) beforeRename();
  replaceFile(temporary, supportFile(directory, "monitoring.json"));
}

void saveMonitoring(const std::string& directory, const Json& state) {
  saveMonitoring(directory, state, nullptr);
}

Json monitoringSummary() {
  Json state;
  try {
    state = readMonitoring(applicationSupportDirectory());
  } catch (const FileSystemFailure&) {
    return Json::object();
  } catch (const FormatFailure&) {
    return Json{{"error", kMonitoringReadError}};
  }
  const auto field = [&state](const char* key, Json otherwise) {
    const auto it = state.find(key);
    return it == state.end() ? otherwise : *it;
  };
  std::int64_t queueLength = 0;
  if (const auto it = state.find("queue"); it != state.end()) {
    queueLength = static_cast<std::int64_t>(expectArray(*it, "queue").size());
  }
  Json summary = Json::object();
  summary["queueLength"] = queueLength;
  summary["history"] = field("history", Json::array());
  summary["lastObservedAt"] = field("lastObservedAt", nullptr);
  summary["administratorEvents"] = field("administratorEvents", nullptr);
  summary["processBufferOverflow"] = field("processBufferOverflow", 0);
  return summary;
}

}  // namespace quorvel
