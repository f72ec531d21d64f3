#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/errors.h"
#include "platform/process.h"

extern char** environ;

namespace quorvel {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  int* out() { return &fd_; }

 private:
  int fd_ = -1;
};

std::vector<char*> argv(const std::string& program, std::vector<std::string>& all,
                        const std::vector<std::string>& arguments) {
  all.push_back(program);
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> v;
  for (auto& a : all) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

int exitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  *readEnd.out() = fds[0];
  *writeEnd.out() = fds[1];
  return true;
}

}  // namespace

CapturedRun runCaptured(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::milliseconds limit) {
  if (program.empty()) throw ProcessStartFailure(program, ENOENT);
  Fd outRead, outWrite, errRead, errWrite;
  if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) {
    throw ProcessStartFailure(program, errno);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
  std::vector<std::string> all;
  auto args = argv(program, all, arguments);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw ProcessStartFailure(program, rc);
  outWrite.reset();
  errWrite.reset();

  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string output;
  bool exited = false;
  int status = 0;
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  while (!exited || outOpen || errOpen) {
    if (!exited) {
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        exited = true;
        continue;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        CapturedRun run;
        run.timedOut = true;
        return run;
      }
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (outOpen) fds[n++] = {outRead.get(), POLLIN, 0};
    if (errOpen) fds[n++] = {errRead.get(), POLLIN, 0};
    // Exit is noticed by polling waitpid, so waits stay short until then.
    const int wait = exited ? -1 : 10;
    if (n == 0) {
      poll(nullptr, 0, wait);
      continue;
    }
    if (poll(fds, n, wait) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      const bool isOut = fds[i].fd == outRead.get();
      if (got <= 0) {
        (isOut ? outOpen : errOpen) = false;
      } else if (isOut) {
        output.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  if (!exited) waitpid(pid, &status, 0);
  CapturedRun run;
  run.exitCode = exitCodeOf(status);
  run.output = std::move(output);
  return run;
}

int runAndWait(const std::string& program, const std::vector<std::string>& arguments) {
  if (program.empty()) throw ProcessStartFailure(program, ENOENT);
  std::vector<std::string> all;
  auto args = argv(program, all, arguments);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ);
  if (rc != 0) throw ProcessStartFailure(program, rc);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return exitCodeOf(status);
}

void startDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingDirectory) {
  if (program.empty()) throw ProcessStartFailure(program, ENOENT);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<std::string> all;
  auto args = argv(program, all, arguments);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) throw ProcessStartFailure(program, rc);
  // Natively only tests start detached programs; the child is reaped when we exit.
}

std::string systemPowerShellPath() { return {}; }

bool processRunning(std::uint32_t pid) {
  // 0 and the negative ids would name process groups.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string runningExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string currentModuleDirectory() {
  Dl_info info{};
  std::string path;
  if (dladdr(reinterpret_cast<void*>(&currentModuleDirectory), &info) && info.dli_fname &&
      info.dli_fname[0] == '/') {
    char resolved[PATH_MAX];
    path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  } else {
    path = runningExecutablePath();
  }
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace quorvel
