// Exclusive locks on whole files, used to exclude the processes of one user
// from each other. A lock belongs to the open file, not to the process: two
// FileLocks on one path exclude each other even inside one process.
#pragma once

#include <string>

namespace quorvel {

enum class LockWait { Blocking, NonBlocking };

// Holds an exclusive lock on a file until it is destroyed or released;
// releasing closes the file. Move-only. Not thread-safe itself; one owner.
class FileLock {
 public:
  // Opens `path` for appending (creating it empty when missing) and locks the
  // whole file. Blocking waits for other holders; NonBlocking throws
  // FileSystemFailure at once when another holder has it. Any failure to open
  // or lock throws FileSystemFailure.
  static FileLock acquire(const std::string& path, LockWait wait);

  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool held() const { return handle_ != kNone; }
  void release() noexcept;

 private:
#ifdef _WIN32
  using Native = void*;
  static constexpr Native kNone = nullptr;
#else
  using Native = int;
  static constexpr Native kNone = -1;
#endif
  explicit FileLock(Native handle) : handle_(handle) {}
  Native handle_ = kNone;
};

}  // namespace quorvel
