// The per-user encrypted key-value store for short texts.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace quorvel {

// Read, write and delete of a text by key. A read gives the whole value as
// last written, or nothing; deleting an absent key is no failure.
class SecureStore {
 public:
  virtual ~SecureStore() = default;
  virtual std::optional<std::string> read(const std::string& key) = 0;
  virtual void write(const std::string& key, const std::string& value) = 0;
  virtual void remove(const std::string& key) = 0;
};

// A store that lives as long as the object; for tests. Thread-safe.
class MemorySecureStore final : public SecureStore {
 public:
  std::optional<std::string> read(const std::string& key) override;
  void write(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

// Turns bytes into a form only the current user can turn back.
class Protector {
 public:
  virtual ~Protector() = default;
  virtual std::string protect(std::string_view plain) = 0;
  // Throws FileSystemFailure when the bytes cannot be turned back (another
  // user's, or damaged).
  virtual std::string unprotect(std::string_view sealed) = 0;
};

#ifdef _WIN32
// DPAPI, user scope, never showing any UI.
std::unique_ptr<Protector> currentUserProtector();
#endif

// All values in one file in a directory, protected as a whole, replaced by
// write, flush and rename so a crash never leaves a half-written file. The
// directory is asked for anew on every operation. Operations of one object
// run one at a time; between processes the last writer wins. Each write also
// removes the temporary files that writers which no longer run left behind.
class FileSecureStore final : public SecureStore {
 public:
  static constexpr std::string_view kFileName = "secure_storage.dat";

  FileSecureStore(std::function<std::string()> directory, std::unique_ptr<Protector> protector);

  // A file that cannot be decrypted or decoded fails every operation, so a
  // damaged store is never silently replaced by an empty one.
  std::optional<std::string> read(const std::string& key) override;
  void write(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

 private:
  using Values = std::map<std::string, std::string>;
  Values load(const std::string& path);
  void save(const std::string& path, const Values& values);
  std::string filePath();

  std::mutex mutex_;
  std::function<std::string()> directory_;
  std::unique_ptr<Protector> protector_;
  // The values of the file as last read or written here, reused while the
  // file is that same version, so an unchanged store is not decrypted again.
  std::string keptPath_;
  std::optional<FileStamp> keptStamp_;
  Values kept_;
};

}  // namespace quorvel
