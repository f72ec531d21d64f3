// Whole-file reads and writes, and replacing a file by rename, so that a
// reader always sees either the previous or the new complete file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The whole file as bytes; nothing when it does not exist. Other failures
// throw FileSystemFailure.
std::optional<std::string> readFileIfExists(const std::string& path);

// Creates or truncates `path`, writes `bytes` and flushes them to the disk
// before returning. Throws FileSystemFailure.
void writeFileFlushed(const std::string& path, std::string_view bytes);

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
