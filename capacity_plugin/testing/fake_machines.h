// Fake machines behind the two seams, for the tests and the benchmark.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "capacity_plugin/capacity_readings.h"
#include "capacity_plugin/elevated_process_watcher.h"
#include "common/time.h"

namespace quorvel_capacity::testing {

class FakeCapacitySystem : public CapacitySystem {
 public:
  struct Drive {
    std::uint32_t type = kDriveFixed;
    std::optional<DiskSpace> space;
  };

  std::optional<MemoryStatus> memory = MemoryStatus{16ull << 30, 6ull << 30};
  std::optional<PowerStatus> power = PowerStatus{1, 128, 255, 0};  // a desktop
  std::map<char, Drive> drives;                                    // by letter
  std::optional<std::u16string> windowsDirectory = u"C:\\Windows";
  std::map<std::u16string, std::u16string> volumes = {{u"C:\\Windows", u"C:\\"}};
  std::pair<std::uint32_t, std::uint32_t> version{10, 0};
  std::vector<std::u16string> freeSpaceQueries;

  std::optional<MemoryStatus> GlobalMemoryStatus() override { return memory; }
  std::optional<PowerStatus> SystemPowerStatus() override { return power; }
  std::uint32_t LogicalDrives() override {
    std::uint32_t mask = 0;
    for (const auto& [letter, drive] : drives) mask |= std::uint32_t{1} << (letter - 'A');
    return mask;
  }
  std::uint32_t DriveType(const std::u16string& root) override {
    auto it = drives.find(char(root.at(0)));
    return it == drives.end() ? 1 /* DRIVE_NO_ROOT_DIR */ : it->second.type;
  }
  std::optional<DiskSpace> DiskFreeSpace(const std::u16string& root) override {
    freeSpaceQueries.push_back(root);
    auto it = drives.find(char(root.at(0)));
    return it == drives.end() ? std::nullopt : it->second.space;
  }
  std::optional<std::u16string> WindowsDirectory() override { return windowsDirectory; }
  std::optional<std::u16string> VolumePathName(const std::u16string& path) override {
    auto it = volumes.find(path);
    if (it == volumes.end()) return std::nullopt;
    return it->second;
  }
  bool VersionAtLeast(std::uint32_t major, std::uint32_t minor) override {
    return version >= std::pair{major, minor};
  }
};

// 100-nanosecond ticks since 1601 of a UTC calendar time.
inline std::uint64_t TicksFromCivil(int year, int month, int day, int hour, int minute,
                                    int second, int millis) {
  const quorvel::Micros unix =
      quorvel::microsFromCivil({year, month, day, hour, minute, second, millis * 1000});
  return std::uint64_t(unix + 11644473600000000LL) * 10;
}

class FakeProcessApi : public ProcessApi {
 public:
  struct Process {
    std::uint32_t parent = 0;
    std::string user = "S-1-5-21-me";
    bool elevated = true;
    std::u16string image;
    std::uint64_t created = TicksFromCivil(2026, 2, 1, 9, 5, 7, 45);
    bool openable = true;          // PROCESS_QUERY_LIMITED_INFORMATION granted
    bool tokenReadable = true;     // OpenProcessToken works
    bool elevationReadable = true;
    bool userReadable = true;
    bool timesReadable = true;
  };

  std::uint32_t selfPid = 500;
  std::map<std::uint32_t, Process> processes;
  // Processes that exist but are missing from the Toolhelp snapshot, kept
  // apart so that large machines stay cheap to list.
  std::map<std::uint32_t, Process> unlisted;
  std::map<WindowHandle, std::uint32_t> windows;  // window -> owning pid
  bool snapshotWorks = true;
  // Whether the process list carries creation times, as the system's does.
  bool listsCreationTimes = false;
  int processOpens = 0;
  std::set<std::uint32_t> failingHookEvents;
  std::vector<std::uint32_t> hookedEvents;
  std::set<HookHandle> liveHooks;
  int parentMapReads = 0;

  FakeProcessApi() {
    processes[4] = {.parent = 0, .user = "S-1-5-18", .image = u"System"};
    processes[300] = {.parent = 4, .elevated = false, .image = u"C:\\Windows\\explorer.exe"};
    processes[selfPid] = {.parent = 300, .elevated = false,
                          .image = u"C:\\Program Files\\quorvel\\quorvel_app.exe"};
  }

  // Processes started from the desktop shell.
  Process& Add(std::uint32_t pid, std::u16string image, std::uint32_t parent = 300) {
    Process& p = processes[pid];
    p.parent = parent;
    p.image = std::move(image);
    return p;
  }

  int OpenHandles() const { return int(handles_.size()); }

  std::uint32_t CurrentProcessId() override { return selfPid; }
  Handle CurrentProcess() override { return kInvalidHandle; }
  Handle OpenProcessToken(Handle process) override {
    const Process* p = ProcessOf(process, Kind::kProcess);
    if (!p || !p->tokenReadable) return 0;
    return NewHandle(Kind::kToken, PidOf(process));
  }
  Handle OpenProcess(std::uint32_t pid) override {
    ++processOpens;
    const Process* p = Find(pid);
    if (!p || !p->openable) return 0;
    return NewHandle(Kind::kProcess, pid);
  }
  void CloseHandle(Handle handle) override {
    if (!handles_.erase(handle)) ++badCloses;
  }
  std::vector<std::uint8_t> ReadTokenUser(Handle token) override {
    const Process* p = ProcessOf(token, Kind::kToken);
    if (!p || !p->userReadable) return {};
    return std::vector<std::uint8_t>(p->user.begin(), p->user.end());
  }
  bool EqualUserSid(const std::vector<std::uint8_t>& a,
                    const std::vector<std::uint8_t>& b) override {
    return a == b;
  }
  std::optional<bool> TokenIsElevated(Handle token) override {
    const Process* p = ProcessOf(token, Kind::kToken);
    if (!p || !p->elevationReadable) return std::nullopt;
    return p->elevated;
  }
  std::optional<std::uint64_t> ProcessCreationTime(Handle process) override {
    const Process* p = ProcessOf(process, Kind::kProcess);
    if (!p || !p->timesReadable) return std::nullopt;
    return p->created;
  }
  std::u16string QueryImagePath(Handle process) override {
    const Process* p = ProcessOf(process, Kind::kProcess);
    return p ? p->image : std::u16string();
  }
  bool SamePathIgnoringCase(const std::u16string& a, const std::u16string& b) override {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }
  std::optional<SystemTime> FileTimeToSystemTime(std::uint64_t ticks) override {
    if (ticks >= 0x8000000000000000ull) return std::nullopt;
    const auto c = quorvel::civilFromMicros(quorvel::Micros(ticks / 10) - 11644473600000000LL);
    return SystemTime{std::uint16_t(c.year), std::uint16_t(c.month), std::uint16_t(c.day),
                      std::uint16_t(c.hour), std::uint16_t(c.minute), std::uint16_t(c.second),
                      std::uint16_t(c.micros / 1000)};
  }
  ParentMap ReadParentMap() override {
    ++parentMapReads;
    ParentMap map;
    if (!snapshotWorks) return map;
    for (const auto& [pid, p] : processes) map[pid] = p.parent;
    return map;
  }
  ProcessListing ReadProcessListing() override {
    ProcessListing listing{ReadParentMap(), {}};
    if (listsCreationTimes && snapshotWorks) {
      for (const auto& [pid, p] : processes) listing.created[pid] = p.created;
    }
    return listing;
  }
  std::uint32_t WindowProcessId(WindowHandle window) override {
    auto it = windows.find(window);
    return it == windows.end() ? 0 : it->second;
  }
  HookHandle SetWinEventHook(std::uint32_t event) override {
    hookedEvents.push_back(event);
    if (failingHookEvents.count(event)) return 0;
    static HookHandle next = 0x7000;  // unique across fakes: the registry is shared
    liveHooks.insert(++next);
    return next;
  }
  void UnhookWinEvent(HookHandle hook) override { liveHooks.erase(hook); }

  int badCloses = 0;

 private:
  enum class Kind { kProcess, kToken };
  struct Open {
    Kind kind;
    std::uint32_t pid;
  };

  Handle NewHandle(Kind kind, std::uint32_t pid) {
    handles_[++nextHandle_] = {kind, pid};
    return nextHandle_;
  }
  std::uint32_t PidOf(Handle h) const {
    if (h == kInvalidHandle) return selfPid;
    auto it = handles_.find(h);
    return it == handles_.end() ? 0 : it->second.pid;
  }
  const Process* ProcessOf(Handle h, Kind kind) const {
    if (h == kInvalidHandle) {
      if (kind != Kind::kProcess) return nullptr;
    } else {
      auto it = handles_.find(h);
      if (it == handles_.end() || it->second.kind != kind) return nullptr;
    }
    return Find(PidOf(h));
  }
  const Process* Find(std::uint32_t pid) const {
    if (auto p = processes.find(pid); p != processes.end()) return &p->second;
    if (auto p = unlisted.find(pid); p != unlisted.end()) return &p->second;
    return nullptr;
  }

  std::map<Handle, Open> handles_;
  Handle nextHandle_ = 0x100;
};

}  // namespace quorvel_capacity::testing
