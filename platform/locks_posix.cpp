#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/errors.h"
#include "platform/locks.h"

namespace quorvel {

// flock, not fcntl: fcntl locks belong to the process, so two opens in one
// process would not exclude each other.
FileLock FileLock::acquire(const std::string& path, LockWait wait) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw FileSystemFailure("cannot open lock file", path, errno);
  const int operation = LOCK_EX | (wait == LockWait::NonBlocking ? LOCK_NB : 0);
  while (::flock(fd, operation) != 0) {
    const int code = errno;
    if (code == EINTR) continue;
    ::close(fd);
    throw FileSystemFailure(code == EWOULDBLOCK ? "lock held by another holder" : "cannot lock",
                            path, code);
  }
  return FileLock(fd);
}

void FileLock::release() noexcept {
  if (handle_ != kNone) {
    ::close(handle_);
    handle_ = kNone;
  }
}

}  // namespace quorvel
