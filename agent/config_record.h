// The configuration record in the per-user encrypted store, and the lock
// files that exclude the processes of one user from each other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "platform/locks.h"
#include "platform/secure_store.h"

namespace quorvel {

// The one key of the store that the system uses.
inline constexpr std::string_view kConfigurationKey = "device-sync";

// The stored record: nothing when none is stored (not registered). A text that
// is not JSON throws FormatFailure; one whose top level is not an object
// throws TypeFailure. Store failures pass through.
std::optional<Json> readConfigurationRecord(SecureStore& store);

// Stores the whole record as compact JSON, replacing what was stored. The
// record must be an object (TypeFailure otherwise); every key is kept as is.
void writeConfigurationRecord(SecureStore& store, const Json& record);

// Removes the record; an absent record is no failure.
void deleteConfigurationRecord(SecureStore& store);

// A file of the application-support directory: the directory, "/", the name.
std::string supportFile(const std::string& directory, std::string_view name);

// Held for every read-modify-write of the record and of the monitoring state.
// Waits for any other holder, also one in this process, blocking the calling
// thread: take it on the application thread or a worker, never on the main
// thread. Never take it while
// already holding it. Throws FileSystemFailure when the file cannot be opened.
FileLock lockSync(const std::string& directory);

// Held by the background agent for its whole life. Throws FileSystemFailure at
// once when another holder (another agent) has it. May be held while taking
// sync.lock, never the other way round.
FileLock tryLockAgent(const std::string& directory);

}  // namespace quorvel
