#include <windows.h>

#include "common/errors.h"
#include "common/text.h"
#include "platform/locks.h"

namespace quorvel {

FileLock FileLock::acquire(const std::string& path, LockWait wait) {
  // LockFileEx needs read or write access besides the append right.
  HANDLE file = CreateFileW(toWide(path).c_str(), GENERIC_READ | FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw FileSystemFailure("cannot open lock file", path, GetLastError());
  }
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK;
  if (wait == LockWait::NonBlocking) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  OVERLAPPED at{};
  if (!LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &at)) {
    const DWORD code = GetLastError();
    CloseHandle(file);
    throw FileSystemFailure(code == ERROR_LOCK_VIOLATION ? "lock held by another holder"
                                                         : "cannot lock",
                            path, code);
  }
  return FileLock(file);
}

void FileLock::release() noexcept {
  if (handle_ != kNone) {
    // Closing the handle releases the lock.
    CloseHandle(handle_);
    handle_ = kNone;
  }
}

}  // namespace quorvel
