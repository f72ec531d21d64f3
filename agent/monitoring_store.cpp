/*
 * Reads and replaces monitoring.json, keeps the last parsed version in memory for callers that
 * poll, and builds the window's summary. Both readers go through readStamped, which sorts damage
 * into unreadable bytes and faulty JSON; monitoringSummary gives those two different answers.
 * MonitoringCache trusts its copy only while the file's path and stamp still match, and writes
 * through the plain saveMonitoring.
 */
#include "agent/monitoring_store.h"

#include "agent/config_record.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/app_dir.h"
#include "platform/files.h"

namespace quorvel {

namespace {

// Nothing when the file does not exist.
std::optional<Json> readStamped(const std::string& path, std::optional<FileStamp>* stamp) {
  const auto bytes = readFileIfExists(path, stamp);
  if (!bytes) return std::nullopt;
  // Undecodable bytes are a failure to read the file, not a JSON fault. Text
  // that decodes is valid UTF-8 (the decoder checks every byte outside ASCII),
  // so the whole file is looked at again only when it does not.
  try {
    return decodeObject(*bytes, kStoredJsonDepth);
  } catch (const FormatFailure&) {
    if (!isValidUtf8(*bytes)) throw FileSystemFailure("not UTF-8 text", path, 0);
    throw;
  }
}

// Equal and written the same: unlike ==, 5 and 5.0 differ here.
bool sameText(const Json& a, const Json& b) {
  // The stored number kind counts too, so equal values of different kinds lead to a write rather
  // than a skipped one.
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Walks both objects in step, so the same members in another order, such as a,b against b,a,
    // count as different.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !sameText(*ia, *ib)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameText(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

Json readMonitoring(const std::string& directory) {
  return readStamped(supportFile(directory, "monitoring.json"), nullptr)
      .value_or(Json::object());
}

Json MonitoringCache::read(const std::string& directory) {
  std::lock_guard lock(mutex_);
  const std::string path = supportFile(directory, "monitoring.json");
  if (stamp_ && path == path_ && fileStamp(path) == stamp_) return state_;
  // Dropped before the read, so a read that throws or finds no file leaves nothing kept.
  stamp_.reset();
  std::optional<FileStamp> stamp;
  std::optional<Json> state = readStamped(path, &stamp);
  if (!state) return Json::object();
  if (stamp) {
    path_ = path;
    state_ = *state;
    // Set last: the stamp is what marks path_ and state_ as usable, so a copy that throws before
    // this leaves the cache empty.
    stamp_ = stamp;
  }
  return std::move(*state);
}

bool MonitoringCache::save(const std::string& directory, const Json& state) {
  std::lock_guard lock(mutex_);
  const std::string path = supportFile(directory, "monitoring.json");
  // The stamp is compared as well as the state: if the file was replaced or removed meanwhile, an
  // equal state is still written.
  if (stamp_ && path == path_ && sameText(state, state_) && fileStamp(path) == stamp_) {
    return false;
  }
  // If the save throws, nothing is kept and the next save writes again.
  stamp_.reset();
  saveMonitoring(directory, state);
  // Taken after the rename. The caller's sync.lock keeps another writer from slipping in between,
  // which would pair its stamp with this state.
  if (const std::optional<FileStamp> written = fileStamp(path)) {
    path_ = path;
    state_ = state;
    stamp_ = written;
  }
  return true;
}

void saveMonitoring(const std::string& directory, const Json& state,
                    const std::function<void()>& beforeRename) {
  // Checked before any file is touched.
  expectObject(state, "monitoring state");
  const std::string temporary = supportFile(directory, "monitoring.json.tmp");
  // Encoded straight into the file: a full state is never held whole as text.
  writeFileFlushed(temporary, [&state](const ByteSink& write) { encodeJsonPieces(state, write); });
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
  // The default stands in for a missing key; a stored null is passed on as null.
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
