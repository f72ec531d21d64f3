/*
 * Keeps texts by key, either in a mutex-guarded map or in one protected file. Each operation of
 * the file store takes the lock, asks for the path and has load bring in the whole map; a change
 * edits that copy, and save seals and replaces the whole file. load and save share the kept path,
 * stamp and values, so an unchanged file is not unprotected again. After a successful replacement,
 * save also clears temporary files whose writer process has ended.
 */
#include "platform/secure_store.h"

#include <atomic>
#include <cstdint>

#include "common/errors.h"
#include "common/json.h"
#include "platform/files.h"
#include "platform/process.h"

#ifdef _WIN32
#include <process.h>
#define QUORVEL_GETPID _getpid
#else
#include <unistd.h>
#define QUORVEL_GETPID getpid
#endif

namespace quorvel {

std::optional<std::string> MemorySecureStore::read(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void MemorySecureStore::write(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  values_[key] = value;
}

void MemorySecureStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  values_.erase(key);
}

namespace {
// Marks the file as ours and its layout: the header, then the protected form
// of a JSON object from keys to values.
constexpr std::string_view kMagic = "QVSS1\n";
}  // namespace

FileSecureStore::FileSecureStore(std::function<std::string()> directory,
                                 std::unique_ptr<Protector> protector)
    : directory_(std::move(directory)), protector_(std::move(protector)) {}

std::string FileSecureStore::filePath() { return directory_() + "/" + std::string(kFileName); }

// Gives the caller a copy to edit, so the kept values stay as they were in the file. A missing
// file is an empty store and is not kept.
FileSecureStore::Values FileSecureStore::load(const std::string& path) {
  if (keptStamp_ && path == keptPath_ && fileStamp(path) == keptStamp_) return kept_;
  // Dropped before reading: if reading, unprotecting or decoding throws, no old stamp is left to
  // match a later call.
  keptStamp_.reset();
  std::optional<FileStamp> stamp;
  const auto bytes = readFileIfExists(path, &stamp);
  Values values;
  if (!bytes) return values;
  // A file shorter than the header compares unequal too, so an empty file fails here and does not
  // count as an empty store.
  if (bytes->compare(0, kMagic.size(), kMagic) != 0) {
    throw FormatFailure("not a secure-storage file: " + path);
  }
  const std::string plain = protector_->unprotect(std::string_view(*bytes).substr(kMagic.size()));
  const Json object = decodeObject(plain);
  for (const auto& [key, value] : object.items()) {
    values[key] = expectString(value, "stored value");
  }
  keptPath_ = path;
  keptStamp_ = stamp;
  kept_ = values;
  return values;
}

namespace {

// The writer's process id in "<file>.<pid>.<n>.tmp", a temporary file of a
// write; nothing for any other name.
std::optional<std::uint32_t> temporaryFileWriter(std::string_view name, std::string_view file) {
  if (name.size() <= file.size() + 1 || name.compare(0, file.size(), file) != 0 ||
      name[file.size()] != '.')
    return std::nullopt;
  constexpr std::string_view kSuffix = ".tmp";
  name.remove_prefix(file.size() + 1);
  if (name.size() < kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix)
    return std::nullopt;
  name.remove_suffix(kSuffix.size());
  // For secure_storage.dat.4242.17.tmp, 4242.17 is left here and the writer is 4242;
  // secure_storage.dat.4242.tmp leaves 4242 without a dot and gives nothing.
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 10 &&
           s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view pid = name.substr(0, dot);
  if (!digits(pid) || !digits(name.substr(dot + 1))) return std::nullopt;
  const std::uint64_t value = std::stoull(std::string(pid));
  // Ten digits reach 9999999999; without this check 4294967297 would be cut down to process 1.
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// A writer that crashed between writing its temporary file and the rename
// left the file behind; once that process is gone nobody will finish it.
void removeLeftoversOfEndedWriters(const std::string& directory) {
  for (const std::string& name : fileNamesIn(directory)) {
    const auto writer = temporaryFileWriter(name, FileSecureStore::kFileName);
    if (!writer || processRunning(*writer)) continue;
    try {
      removeFile(directory + "/" + name);
    } catch (const FileSystemFailure&) {
      // Tried again at the next write.
    }
  }
}

}  // namespace

void FileSecureStore::save(const std::string& path, const Values& values) {
  Json object = Json::object();
  for (const auto& [key, value] : values) object[key] = value;
  std::string bytes(kMagic);
  bytes += protector_->protect(encodeJson(object));
  // One temporary file per process and write, so concurrent writers of other
  // processes never write into the same temporary file.
  static std::atomic<unsigned> sequence{0};
  // The counter is atomic and shared by all stores of the process, since each store's mutex guards
  // only that store.
  const std::string temporary = path + "." + std::to_string(QUORVEL_GETPID()) + "." +
                                std::to_string(sequence++) + ".tmp";
  // From here until the new stamp is taken the file may change, so a failure makes the next load
  // read it again.
  keptStamp_.reset();
  try {
    writeFileReplacing(path, temporary, bytes);
    keptStamp_ = fileStamp(path);
    keptPath_ = path;
    kept_ = values;
  } catch (...) {
    // A failure to delete is swallowed so that the write's own error is the one rethrown.
    try {
      removeFile(temporary);
    } catch (...) {
    }
    throw;
  }
  removeLeftoversOfEndedWriters(path.substr(0, path.find_last_of('/')));
}

std::optional<std::string> FileSecureStore::read(const std::string& key) {
  std::lock_guard lock(mutex_);
  const Values values = load(filePath());
  const auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

void FileSecureStore::write(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  // One path serves both steps, so values loaded from one directory are not saved into another.
  const std::string path = filePath();
  Values values = load(path);
  values[key] = value;
  save(path, values);
}

void FileSecureStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  const std::string path = filePath();
  Values values = load(path);
  // An absent key leaves the file alone: nothing is sealed or replaced.
  if (values.erase(key) == 0) return;
  save(path, values);
}

}  // namespace quorvel
