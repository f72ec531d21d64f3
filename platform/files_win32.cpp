#include "platform/files.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/errors.h"
#include "common/text.h"

namespace quorvel {
namespace {

[[noreturn]] void fail(const char* what, const std::string& path, DWORD code = GetLastError()) {
  throw FileSystemFailure(what, path, static_cast<std::int64_t>(code));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  bool close() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

bool sharingConflict(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
         code == ERROR_LOCK_VIOLATION;
}

}  // namespace

namespace {

// Each part asked on its own: GetFileInformationByHandle (and FileIdInfo)
// also ask for the volume's serial number, which Wine answers through its
// mount manager service, a round trip to another process at every stamp. The
// files stamped lie in one folder, so the file's number names it there.
std::optional<FileStamp> stampOf(HANDLE file) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
    return std::nullopt;
  }
  FILE_INTERNAL_INFORMATION internal{};
  IO_STATUS_BLOCK io{};
  if (!NT_SUCCESS(NtQueryInformationFile(file, &io, &internal, sizeof internal,
                                         FileInternalInformation))) {
    return std::nullopt;
  }
  FileStamp stamp;
  stamp.file = static_cast<std::uint64_t>(internal.IndexNumber.QuadPart);
  stamp.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  stamp.writeTime = static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart);
  return stamp;
}

// Delete sharing lets a writer rename a new file over this one meanwhile.
HANDLE openForReading(const std::string& path) {
  return CreateFileW(toWide(path).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool notFound(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

}  // namespace

std::optional<std::string> readFileIfExists(const std::string& path,
                                            std::optional<FileStamp>* stamp) {
  Handle file(openForReading(path));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    if (notFound(code)) return std::nullopt;
    fail("cannot open", path, code);
  }
  if (stamp) *stamp = stampOf(file.get());
  // Sized from the open file, read in one go; a file that grows meanwhile is
  // read on to its end.
  LARGE_INTEGER size{};
  std::string bytes;
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
  }
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) bytes.resize(bytes.size() + 65536);
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30));
    DWORD n = 0;
    if (!ReadFile(file.get(), bytes.data() + done, chunk, &n, nullptr)) fail("cannot read", path);
    if (n == 0) break;
    done += n;
  }
  bytes.resize(done);
  return bytes;
}

std::optional<FileStamp> fileStamp(const std::string& path) {
  Handle file(CreateFileW(toWide(path).c_str(), 0,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  return stampOf(file.get());
}

void writeFileFlushed(const std::string& path, std::string_view bytes) {
  writeFileFlushed(path, [bytes](const ByteSink& sink) { sink(bytes); });
}

void writeFileFlushed(const std::string& path,
                      const std::function<void(const ByteSink&)>& produce) {
  Handle file(CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) fail("cannot create", path);
  produce([&](std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const DWORD chunk =
          static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
      DWORD n = 0;
      if (!WriteFile(file.get(), bytes.data() + done, chunk, &n, nullptr)) {
        fail("cannot write", path);
      }
      done += n;
    }
  });
  if (!FlushFileBuffers(file.get())) fail("cannot flush", path);
  if (!file.close()) fail("cannot close", path);
}

void replaceFile(const std::string& from, const std::string& to) {
  const std::wstring source = toWide(from);
  const std::wstring target = toWide(to);
  // A reader that has the target open briefly (this system's own readers, or a
  // virus scanner) makes the replace fail for a moment; try again shortly.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return;
    }
    const DWORD code = GetLastError();
    if (!sharingConflict(code) || attempt >= 40) fail("cannot rename", from + " -> " + to, code);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

void createDirectories(const std::string& path) {
  std::wstring wide = toWide(path);
  for (auto& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.empty()) fail("cannot create directory", path, ERROR_PATH_NOT_FOUND);
  // One look when it is there already, as it nearly always is.
  const DWORD present = GetFileAttributesW(wide.c_str());
  if (present != INVALID_FILE_ATTRIBUTES && (present & FILE_ATTRIBUTE_DIRECTORY)) return;
  // Walk from the root so that every missing parent is created in turn.
  std::size_t start = 0;
  if (wide.rfind(L"\\\\", 0) == 0) {
    // \\server\share\ : the share itself cannot be created.
    start = wide.find(L'\\', 2);
    if (start != std::wstring::npos) start = wide.find(L'\\', start + 1);
    if (start == std::wstring::npos) start = wide.size();
  } else if (wide.size() >= 2 && wide[1] == L':') {
    start = 2;
  }
  for (std::size_t pos = start; pos <= wide.size(); ++pos) {
    if (pos != wide.size() && wide[pos] != L'\\') continue;
    if (pos == 0 || (pos == 2 && wide[1] == L':')) continue;
    const std::wstring part = wide.substr(0, pos);
    if (part.empty() || part.back() == L'\\') continue;
    if (!CreateDirectoryW(part.c_str(), nullptr)) {
      const DWORD code = GetLastError();
      if (code != ERROR_ALREADY_EXISTS && code != ERROR_ACCESS_DENIED) {
        fail("cannot create directory", fromWide(part), code);
      }
    }
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) fail("cannot create directory", path);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    fail("not a directory", path, ERROR_DIRECTORY);
  }
}

bool fileExists(const std::string& path) {
  return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void removeFile(const std::string& path) {
  if (!DeleteFileW(toWide(path).c_str())) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      fail("cannot remove", path, code);
    }
  }
}

// FindFirstFileExW rather than std::filesystem: the library's directory
// iterator brings the C++ streams and locales into every image that lists
// a folder.
std::vector<std::string> fileNamesIn(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileExW(toWide(directory + "\\*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name(entry.cFileName);
    if (name != L"." && name != L"..") names.push_back(fromWide(name));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return names;
}

}  // namespace quorvel
