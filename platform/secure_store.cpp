#include "platform/secure_store.h"

#include <atomic>

#include "common/errors.h"
#include "common/json.h"
#include "platform/files.h"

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

FileSecureStore::Values FileSecureStore::load(const std::string& path) {
  if (keptStamp_ && path == keptPath_ && fileStamp(path) == keptStamp_) return kept_;
  keptStamp_.reset();
  FileStamp stamp;
  const auto bytes = readFileIfExists(path, &stamp);
  Values values;
  if (!bytes) return values;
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

void FileSecureStore::save(const std::string& path, const Values& values) {
  Json object = Json::object();
  for (const auto& [key, value] : values) object[key] = value;
  std::string bytes(kMagic);
  bytes += protector_->protect(encodeJson(object));
  // One temporary file per process and write, so concurrent writers of other
  // processes never write into the same temporary file.
  static std::atomic<unsigned> sequence{0};
  const std::string temporary = path + "." + std::to_string(QUORVEL_GETPID()) + "." +
                                std::to_string(sequence++) + ".tmp";
  keptStamp_.reset();
  try {
    writeFileReplacing(path, temporary, bytes);
    keptStamp_ = fileStamp(path);
    keptPath_ = path;
    kept_ = values;
  } catch (...) {
    try {
      removeFile(temporary);
    } catch (...) {
    }
    throw;
  }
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
  const std::string path = filePath();
  Values values = load(path);
  values[key] = value;
  save(path, values);
}

void FileSecureStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  const std::string path = filePath();
  Values values = load(path);
  if (values.erase(key) == 0) return;
  save(path, values);
}

}  // namespace quorvel
