// The local monitoring state in monitoring.json, and the window's summary of it.
// The store keeps nothing in memory and takes no lock: callers that change the
// state hold sync.lock from before readMonitoring until their last save.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/json.h"
#include "platform/files.h"

namespace quorvel {

// The state in `directory`/monitoring.json; {} when the file does not exist.
// Throws FileSystemFailure when the file cannot be read or is not valid UTF-8,
// FormatFailure when it is not JSON, TypeFailure when its top level is not an
// object. A damaged file is left as it is.
Json readMonitoring(const std::string& directory);

// Writes the whole state to monitoring.json.tmp, flushes it to the disk and
// renames it over monitoring.json, so the file always holds either the previous
// or the new complete state. Throws FileSystemFailure; the state must be an
// object (TypeFailure).
void saveMonitoring(const std::string& directory, const Json& state);

// As above; `beforeRename` runs once the temporary file is written and flushed.
// Tests stop a writer there.
void saveMonitoring(const std::string& directory, const Json& state,
                    const std::function<void()>& beforeRename);

// The state as last read or written by this process, reused while
// monitoring.json is that same version of the file (FileStamp: another process
// replaces it by rename), so a caller that finds nothing new neither parses
// nor rewrites it. Callers hold sync.lock around read and save, as for the
// plain functions; the object may be shared by the threads of one process.
class MonitoringCache {
 public:
  // As readMonitoring; parses the file only when it is not the version kept.
  Json read(const std::string& directory);
  // As saveMonitoring, except that nothing is written when `state` equals
  // the kept state of the file as it still is. Returns whether it wrote.
  bool save(const std::string& directory, const Json& state);

 private:
  std::mutex mutex_;
  std::string path_;
  std::optional<FileStamp> stamp_;  // of the version kept; none: nothing kept
  Json state_;
};

inline constexpr const char* kMonitoringReadError =
    "Nie udało się odczytać lokalnej historii zdarzeń.";

// The window's view of the state in the application-support directory:
// {"queueLength", "history", "lastObservedAt", "administratorEvents",
// "processBufferOverflow"}; {} when the directory or the file cannot be read;
// {"error": kMonitoringReadError} when the file is not JSON. Any other failure
// (a top level that is not an object, a "queue" that is not an array, no
// application-support directory at all) is thrown.
Json monitoringSummary();

}  // namespace quorvel
