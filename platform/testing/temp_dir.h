// Test support: a fresh directory per test, removed with its contents.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace quorvel::testing {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "quorvel-test") {
    static std::atomic<int> sequence{0};
#ifdef _WIN32
    const int pid = _getpid();
#else
    const int pid = getpid();
#endif
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            (prefix + "-" + std::to_string(pid) + "-" + std::to_string(stamp) + "-" +
             std::to_string(sequence++));
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // UTF-8, with "/" separators as the system joins its file names.
  std::string path() const { return utf8(path_.generic_u8string()); }
  std::string file(const std::string& name) const { return path() + "/" + name; }
  // For callers that want the system's own separators.
  const std::filesystem::path& location() const { return path_; }

 private:
  static std::string utf8(const std::u8string& s) { return std::string(s.begin(), s.end()); }
  std::filesystem::path path_;
};

}  // namespace quorvel::testing
