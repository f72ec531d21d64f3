// Test support: start a helper executable that lies beside the test
// executable, and wait for its exit code.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "common/text.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace quorvel::testing {

// Keeps the path up to its last separator and appends the name: /opt/t/suite and "helper" give
// /opt/t/helper. Without a separator, npos + 1 wraps to 0 and the bare name is returned.
inline std::string besideTestExecutable(const std::string& name) {
#ifdef _WIN32
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  std::string path = fromWide(std::wstring_view(buffer, n));
  return path.substr(0, path.find_last_of("\\/") + 1) + name + ".exe";
#else
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink writes no terminating zero, so the length must come from its result. A failure leaves
  // the path empty.
  std::string path(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.find_last_of('/') + 1) + name;
#endif
}

// A started child process; killed and reaped when still running at the end.
class ChildProcess {
 public:
  // A failed start does not throw; callers learn of it from started().
  ChildProcess(const std::string& program, const std::vector<std::string>& args) {
#ifdef _WIN32
    std::wstring line = quote(toWide(program));
    for (const auto& a : args) line += L" " + quote(toWide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi)) {
      CloseHandle(pi.hThread);
      // The open handle keeps the exit code readable after the process has ended.
      process_ = pi.hProcess;
      id_ = pi.dwProcessId;
    }
#else
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into the strings of `all`, so that vector must be complete before this
    // loop and outlive the spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
#endif
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    // After a successful wait() the handle is closed or the pid reaped, and the pid may already
    // belong to another process.
    if (!started() || exited_) return;
#ifdef _WIN32
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
#else
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
#endif
  }

  // The process id, also after the process has ended.
  unsigned long id() const {
#ifdef _WIN32
    return id_;
#else
    return static_cast<unsigned long>(pid_);
#endif
  }

  bool started() const {
#ifdef _WIN32
    return process_ != nullptr;
#else
    return pid_ > 0;
#endif
  }

  // The exit code, or nothing when the process still runs after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    // The first successful wait() gave up the handle or the pid, so later calls answer from the
    // stored code.
    if (exited_) return code_;
#ifdef _WIN32
    if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    code_ = static_cast<int>(code);
#else
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      // Asked before the clock is read, so even a zero limit picks up a child that has already
      // ended.
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Death by a signal maps to 128 plus its number, as shells do: SIGKILL (9) gives 137.
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    exited_ = true;
    return code_;
  }

 private:
#ifdef _WIN32
  // The quoting that the C runtime's argument splitting undoes.
  static std::wstring quote(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled and one more escapes the quote: one backslash
      // becomes three. Before other characters they stay as they are.
      if (c == L'"') backslashes = backslashes * 2 + 1;
      out.append(backslashes, L'\\');
      backslashes = 0;
      out += c;
    }
    // Trailing backslashes are doubled, or the last one would escape the closing quote.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
  }
  HANDLE process_ = nullptr;
  unsigned long id_ = 0;
#else
  pid_t pid_ = -1;
#endif
  bool exited_ = false;
  int code_ = 0;
};

}  // namespace quorvel::testing
