/*
 * Implements the whole-file operations on POSIX descriptors. Reads and writes loop over partial
 * transfers and go on after a signal interrupts them; failures are thrown as FileSystemFailure
 * with the errno value. Replacing takes two steps that must keep their order: the new bytes are
 * flushed under a temporary name, then renamed over the target.
 */
#include "platform/files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/errors.h"

namespace quorvel {
namespace {

// The default argument is evaluated at the call, so errno is taken there; a check that sets no
// errno passes its own code, such as ENOTDIR.
[[noreturn]] void fail(const char* what, const std::string& path, int code = errno) {
  throw FileSystemFailure(what, path, code);
}

// Owns one descriptor and closes it when fail() throws too; not copyable, since two owners would
// close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives up ownership: the destructor then does nothing, and the caller has to close the
  // descriptor.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Gives "a/b" for "a/b/c", "/" for "/c", and "." for a bare name.
std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

namespace {

FileStamp stampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.volume = static_cast<std::uint64_t>(st.st_dev);
  stamp.file = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
  stamp.writeTime = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
                    static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return stamp;
}

}  // namespace

std::optional<std::string> readFileIfExists(const std::string& path,
                                            std::optional<FileStamp>* stamp) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // A missing parent folder gives ENOENT too.
    if (errno == ENOENT) return std::nullopt;
    fail("cannot open", path);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail("cannot query", path);
  // Taken from the open descriptor, so the stamp and the bytes belong to one file even when
  // another is renamed over the path meanwhile.
  if (stamp) *stamp = stampOf(st);
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  for (;;) {
    // The size from fstat is a first guess. A 10-byte file fills its buffer, which then grows to
    // 65546 so that the next read can return 0 for the end, or bytes added since.
    if (done == bytes.size()) bytes.resize(bytes.size() + 65536);
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read", path);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stampOf(st);
}

void writeFileFlushed(const std::string& path, std::string_view bytes) {
  writeFileFlushed(path, [bytes](const ByteSink& sink) { sink(bytes); });
}

void writeFileFlushed(const std::string& path,
                      const std::function<void(const ByteSink&)>& produce) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) fail("cannot create", path);
  // The sink may be called many times; each piece lands after the one before, at the descriptor's
  // own offset.
  produce([&](std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("cannot write", path);
      }
      done += static_cast<std::size_t>(n);
    }
  });
  if (::fsync(fd.get()) != 0) fail("cannot flush", path);
  // Closed here rather than in the destructor, which could not report a failure.
  if (::close(fd.release()) != 0) fail("cannot close", path);
}

void replaceFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) fail("cannot rename", from + " -> " + to);
  // The rename itself is durable only once the directory is flushed.
  Fd dir(::open(parentOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

void createDirectories(const std::string& path) {
  if (path.empty()) fail("cannot create directory", path, ENOENT);
  std::size_t pos = 0;
  for (;;) {
    // Tries "a", "a/b", then "a/b/c"; starting at pos + 1 passes over the leading slash, so "/a/b"
    // begins with "/a".
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      fail("cannot create directory", part);
    }
    if (pos == std::string::npos) break;
  }
  struct stat st {};
  // mkdir gives EEXIST for a plain file as well, so what stands at the path is checked at the end.
  if (::stat(path.c_str(), &st) != 0) fail("cannot create directory", path);
  if (!S_ISDIR(st.st_mode)) fail("not a directory", path, ENOTDIR);
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

void removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot remove", path);
}

std::vector<std::string> fileNamesIn(const std::string& directory) {
  std::vector<std::string> names;
  DIR* folder = ::opendir(directory.c_str());
  if (!folder) return names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(folder);
  return names;
}

}  // namespace quorvel
