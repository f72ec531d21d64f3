// Finds processes of our own user that run elevated and that this system did
// not start. Two ways: a full scan at every snapshot ("running"), and window
// events (foreground, show) between snapshots, held until acknowledged
// ("captured"). The process, token and window calls sit behind ProcessApi so
// the bookkeeping can be run against fake machines.
//
// Thread: everything here runs on the host's main thread; the hook callbacks
// arrive there too (out-of-context hooks installed from that thread). The only
// lock is the registry mutex that maps hook handles to watchers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel_capacity {

// Handles travel through the seam as plain numbers (HANDLE, HWND, HWINEVENTHOOK).
using Handle = std::uintptr_t;
using WindowHandle = std::uintptr_t;
using HookHandle = std::uintptr_t;
inline constexpr Handle kInvalidHandle = ~Handle{0};  // INVALID_HANDLE_VALUE

using ParentMap = std::map<std::uint32_t, std::uint32_t>;  // pid -> parent pid
using CreationTimes = std::map<std::uint32_t, std::uint64_t>;  // pid -> creation FILETIME

// One reading of the process list: the parent of every process and, where the
// system gives it in the same reading, its creation time.
struct ProcessListing {
  ParentMap parents;
  CreationTimes created;
};

inline constexpr std::uint32_t kEventSystemForeground = 0x0003;
inline constexpr std::uint32_t kEventObjectShow = 0x8002;
inline constexpr std::size_t kCapturedLimit = 4096;
inline constexpr int kAncestryLimit = 32;

// SYSTEMTIME without the day of the week.
struct SystemTime {
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0,
                milliseconds = 0;
};

// The process, token and window calls of the watcher. Handles given out by
// OpenProcess/OpenProcessToken are closed through CloseHandle.
class ProcessApi {
 public:
  virtual ~ProcessApi() = default;
  virtual std::uint32_t CurrentProcessId() = 0;
  virtual Handle CurrentProcess() = 0;  // pseudo handle, never closed
  // TOKEN_QUERY; 0 on failure.
  virtual Handle OpenProcessToken(Handle process) = 0;
  // PROCESS_QUERY_LIMITED_INFORMATION, no inheritance; 0 on failure.
  virtual Handle OpenProcess(std::uint32_t pid) = 0;
  virtual void CloseHandle(Handle handle) = 0;
  // The TOKEN_USER buffer as the system returns it; empty on failure.
  virtual std::vector<std::uint8_t> ReadTokenUser(Handle token) = 0;
  // EqualSid of the user SIDs inside two TOKEN_USER buffers.
  virtual bool EqualUserSid(const std::vector<std::uint8_t>& a,
                            const std::vector<std::uint8_t>& b) = 0;
  // TokenElevation's TokenIsElevated; nothing when it cannot be read.
  virtual std::optional<bool> TokenIsElevated(Handle token) = 0;
  // The creation FILETIME of GetProcessTimes as one 64-bit number.
  virtual std::optional<std::uint64_t> ProcessCreationTime(Handle process) = 0;
  // Win32 form of the full image path; empty on failure.
  virtual std::u16string QueryImagePath(Handle process) = 0;
  // _wcsicmp(a, b) == 0.
  virtual bool SamePathIgnoringCase(const std::u16string& a, const std::u16string& b) = 0;
  virtual std::optional<SystemTime> FileTimeToSystemTime(std::uint64_t fileTime) = 0;
  // Toolhelp process snapshot; empty when it cannot be read.
  virtual ParentMap ReadParentMap() = 0;
  // The process list with creation times, in one system call where the
  // system has one; by default the parent map alone.
  virtual ProcessListing ReadProcessListing() { return {ReadParentMap(), {}}; }
  // GetWindowThreadProcessId; 0 when the window has gone.
  virtual std::uint32_t WindowProcessId(WindowHandle window) = 0;
  // Out of context, all processes and threads, skipping our own; 0 on failure.
  virtual HookHandle SetWinEventHook(std::uint32_t event) = 0;
  virtual void UnhookWinEvent(HookHandle hook) = 0;
};

// Owner of one process, token or snapshot handle.
class ScopedHandle {
 public:
  ScopedHandle(ProcessApi& api, Handle handle) : api_(&api), handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() {
    if (handle_ != 0 && handle_ != kInvalidHandle) api_->CloseHandle(handle_);
  }
  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != 0 && handle_ != kInvalidHandle; }

 private:
  ProcessApi* api_;
  Handle handle_;
};

struct ElevatedProcessEntry {
  std::string identity;   // "windows-token-<pid>-<creation ticks>"
  std::string path;       // UTF-8 image path
  std::string startedAt;  // "2026-02-01T09:05:07.045Z"
  std::uint32_t pid = 0;
  bool operator==(const ElevatedProcessEntry&) const = default;
};

struct ElevatedProcessSnapshot {
  bool available = false;
  std::vector<ElevatedProcessEntry> running;   // ascending pid
  std::vector<ElevatedProcessEntry> captured;  // ascending identity bytes
  std::uint64_t overflow = 0;
};

std::string FormatStartedAt(const SystemTime& time);
std::string ProcessIdentity(std::uint32_t pid, std::uint64_t creationTime);

class ElevatedProcessWatcher {
 public:
  explicit ElevatedProcessWatcher(ProcessApi& api);
  ~ElevatedProcessWatcher();
  ElevatedProcessWatcher(const ElevatedProcessWatcher&) = delete;
  ElevatedProcessWatcher& operator=(const ElevatedProcessWatcher&) = delete;

  ElevatedProcessSnapshot TakeSnapshot();
  void Acknowledge(const std::vector<std::string>& identities);

  // Inspects the process that owns a window and records it in captured.
  void CaptureWindowProcess(WindowHandle window);
  std::optional<ElevatedProcessEntry> BuildEntry(std::uint32_t pid, const ParentMap& parents);
  bool IsLaunchedBySelf(std::uint32_t pid, const ParentMap& parents);
  std::optional<ElevatedProcessEntry> BuildEntry(std::uint32_t pid, const ProcessListing& listing);
  bool IsLaunchedBySelf(std::uint32_t pid, const ProcessListing& listing);

  // Processes whose findings are kept (for tests).
  std::size_t KnownProcesses() const { return known_.size(); }

  std::uint64_t overflow() const { return overflow_; }
  const std::vector<HookHandle>& hooks() const { return hooks_; }

 private:
  void InstallHooks();

  ProcessApi& api_;
  std::vector<std::uint8_t> ownUser_;
  std::u16string ownImagePath_;
  std::vector<HookHandle> hooks_;
  bool hooksInstalled_ = false;
  // std::string orders by unsigned bytes, a prefix first.
  std::map<std::string, ElevatedProcessEntry> captured_;
  std::uint64_t overflow_ = 0;

  // What was found about one process. A process keeps its token, image and
  // start time for its whole life, and its id with its creation time names
  // it, so each is read once per process; the ancestry is walked anew at
  // every look, over the image paths kept here.
  struct Known {
    std::uint64_t created = 0;
    std::optional<bool> candidate;  // elevated, of our user; nothing: not read yet
    std::optional<std::u16string> image;  // empty: could not be opened or read
    std::optional<ElevatedProcessEntry> entry;
  };
  // The kept findings of a listed process, dropping those of an earlier
  // process with the same id; null when the listing has no creation time.
  Known* KnownProcess(std::uint32_t pid, const ProcessListing& listing);
  std::u16string ImageOf(std::uint32_t pid, const ProcessListing& listing);
  void ForgetEnded(const ProcessListing& listing);
  std::map<std::uint32_t, Known> known_;
  // The process list, read afresh; forgets the images of unnamed processes.
  ProcessListing ReadListing();
  // Image paths of processes without a creation time in the last reading of
  // the list: they hold only for that reading.
  std::map<std::uint32_t, std::u16string> unnamedImages_;
};

// The window-event callback's work, after the Win32 callback has unpacked its
// arguments: filters the event and hands it to the watcher that owns the hook.
void HandleWinEvent(HookHandle hook, std::uint32_t event, WindowHandle window,
                    std::int32_t objectId, std::int32_t childId);

// Number of hooks mapped in the library's registry (for tests).
std::size_t HookRegistrySize();

}  // namespace quorvel_capacity
