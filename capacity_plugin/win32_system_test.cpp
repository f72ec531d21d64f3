// The real system calls, under Wine: what it can show (memory, fixed drives,
// tokens, the process list, process times). Elevation of other users,
// batteries and window events are covered by the fake machines.
#include <windows.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "capacity_plugin/capacity_system_win32.h"
#include "capacity_plugin/testing/fake_machines.h"
#include "capacity_plugin/process_api_win32.h"
#include "common/text.h"

namespace quorvel_capacity {
namespace {

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// A child process that waits until it is ended.
struct IdleChild {
  PROCESS_INFORMATION info{};
  IdleChild() {
    std::wstring command = L"\"" + ExeFolder() + L"capacity_idle.exe\" 20000";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ok = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info);
  }
  ~IdleChild() {
    if (!ok) return;
    ::TerminateProcess(info.hProcess, 0);
    ::WaitForSingleObject(info.hProcess, 5000);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
  }
  BOOL ok = FALSE;
};

TEST(Win32Capacity, ReadsMemoryAndFixedDrives) {
  auto reading = ReadCapacity(RealCapacitySystem(), true);
  ASSERT_TRUE(reading.memory);
  EXPECT_GT(reading.memory->memoryBytes, 0u);
  EXPECT_LE(reading.memory->freeMemoryBytes, reading.memory->memoryBytes);
  ASSERT_TRUE(reading.disks);
  ASSERT_FALSE(reading.disks->empty());
  for (const auto& disk : *reading.disks) {
    EXPECT_EQ(disk.name.size(), 3u);
    EXPECT_GT(disk.totalBytes, 0u);
    EXPECT_LE(disk.freeBytes, disk.totalBytes);
  }
  ASSERT_TRUE(reading.systemDrive);
  EXPECT_TRUE(std::any_of(reading.disks->begin(), reading.disks->end(),
                          [&](const auto& d) { return d.name == *reading.systemDrive; }))
      << *reading.systemDrive;
  // The prefix's Windows 10 setting.
  EXPECT_EQ(PlatformVersionText(RealCapacitySystem()), "Windows 10+");
}

TEST(Win32Capacity, DriveRootsOfOtherKindsAreNotListed) {
  auto disks = ReadFixedDisks(RealCapacitySystem());
  for (const auto& disk : disks) {
    const std::wstring root = quorvel::toWide(disk.name);
    EXPECT_EQ(::GetDriveTypeW(root.c_str()), UINT(DRIVE_FIXED)) << disk.name;
  }
}

TEST(Win32Processes, ReadsOwnProcessFacts) {
  ProcessApi& api = RealProcessApi();
  const ParentMap parents = ReadParentMap();
  EXPECT_TRUE(parents.count(::GetCurrentProcessId()));

  const std::u16string image = QueryImagePath(::GetCurrentProcess());
  EXPECT_TRUE(quorvel::toUtf8Lossy(image).ends_with("capacity_plugin_tests.exe"))
      << quorvel::toUtf8Lossy(image);

  ScopedHandle token(api, api.OpenProcessToken(api.CurrentProcess()));
  ASSERT_TRUE(token);
  const auto user = ReadTokenUser(reinterpret_cast<HANDLE>(token.get()));
  ASSERT_GE(user.size(), sizeof(TOKEN_USER));
  EXPECT_TRUE(api.EqualUserSid(user, user));
  EXPECT_FALSE(api.EqualUserSid(user, {}));
  EXPECT_TRUE(api.TokenIsElevated(token.get()).has_value());
}

TEST(Win32Processes, FileTimesConvertLikeTheCalendar) {
  ProcessApi& api = RealProcessApi();
  testing::FakeProcessApi fake;
  for (std::uint64_t ticks : {testing::TicksFromCivil(2026, 2, 1, 9, 5, 7, 45),
                              testing::TicksFromCivil(1601, 1, 1, 0, 0, 0, 0),
                              testing::TicksFromCivil(2400, 2, 29, 23, 59, 59, 999)}) {
    auto real = api.FileTimeToSystemTime(ticks);
    auto expected = fake.FileTimeToSystemTime(ticks);
    ASSERT_TRUE(real && expected);
    EXPECT_EQ(FormatStartedAt(*real), FormatStartedAt(*expected));
  }
  EXPECT_FALSE(api.FileTimeToSystemTime(0x8000000000000000ull));
}

TEST(Win32Watcher, IsAvailableAndSkipsOurOwnChildren) {
  IdleChild child;
  ASSERT_TRUE(child.ok);
  ElevatedProcessWatcher watcher(RealProcessApi());
  auto snapshot = watcher.TakeSnapshot();
  EXPECT_TRUE(snapshot.available);
  EXPECT_EQ(watcher.hooks().size(), 2u) << "both window-event hooks install";
  for (const auto& e : snapshot.running) {
    EXPECT_NE(e.pid, child.info.dwProcessId) << "our own child is listed: " << e.path;
    EXPECT_NE(e.pid, ::GetCurrentProcessId());
  }
  EXPECT_TRUE(watcher.IsLaunchedBySelf(child.info.dwProcessId, ReadParentMap()));
  // The child is elevated, ours and inspectable: only the parent walk keeps it out.
  ElevatedProcessWatcher other(RealProcessApi());
  const ParentMap noParents = {{child.info.dwProcessId, 0}};
  EXPECT_FALSE(other.IsLaunchedBySelf(child.info.dwProcessId, noParents));
  auto entry = other.BuildEntry(child.info.dwProcessId, noParents);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->path.ends_with("capacity_idle.exe")) << entry->path;
  EXPECT_EQ(entry->startedAt.size(), 24u);
}

}  // namespace
}  // namespace quorvel_capacity
