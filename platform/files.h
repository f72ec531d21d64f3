// Whole-file reads and writes, and replacing a file by rename, so that a
// reader always sees either the previous or the new complete file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Which version of a file a path names: the file itself (its file number,
// with the device on POSIX; Windows leaves the volume 0), its size and its
// last write time. A file replaced by rename is
// another file, so its stamp differs even when size and time agree.
struct FileStamp {
  std::uint64_t volume = 0, file = 0, size = 0, writeTime = 0;
  bool operator==(const FileStamp&) const = default;
};

// The whole file as bytes; nothing when it does not exist. Other failures
// throw FileSystemFailure. With `stamp`, also the stamp of the file read,
// nothing there when the system cannot give it.
std::optional<std::string> readFileIfExists(const std::string& path,
                                            std::optional<FileStamp>* stamp = nullptr);

// The stamp of the file at `path`; nothing when it does not exist or the
// system cannot give it (the file is then to be read anew).
std::optional<FileStamp> fileStamp(const std::string& path);

// Creates or truncates `path`, writes `bytes` and flushes them to the disk
// before returning. Throws FileSystemFailure.
void writeFileFlushed(const std::string& path, std::string_view bytes);

// Hands out the bytes of a file piece by piece.
using ByteSink = std::function<void(std::string_view)>;

// As above, with the bytes that `produce` gives its sink, in order; a failure
// thrown by `produce` passes on.
void writeFileFlushed(const std::string& path, const std::function<void(const ByteSink&)>& produce);

// Renames `from` over `to`, replacing it; durable once it returns.
void replaceFile(const std::string& from, const std::string& to);

// writeFileFlushed(temporary) then replaceFile(temporary, path).
void writeFileReplacing(const std::string& path, const std::string& temporary,
                        std::string_view bytes);

// Creates the directory and its missing parents.
void createDirectories(const std::string& path);

bool fileExists(const std::string& path);

// Removes a file; an absent file is no failure.
void removeFile(const std::string& path);

// The names of the entries of a directory, in no particular order. Best
// effort: a directory that cannot be read gives what was read, maybe nothing.
std::vector<std::string> fileNamesIn(const std::string& directory);

}  // namespace quorvel
