// The plug-in library loaded by the engine and called over the channel, in a
// process that runs with the limited (linked) token while an elevated process
// of the same user runs beside it. Wine shows tokens, the process list and
// process times; window events are covered by the fake machines.
#include <windows.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "capacity_plugin/elevated_process_watcher.h"
#include "capacity_plugin/process_api_win32.h"
#include "capacity_plugin/testing/linked_token.h"
#include "common/json.h"
#include "common/text.h"

namespace quorvel_capacity {
namespace {

using testing::ExeFolder;
using testing::LinkedPrimaryToken;

struct Child {
  PROCESS_INFORMATION info{};
  ~Child() {
    if (!info.hProcess) return;
    ::TerminateProcess(info.hProcess, 0);
    ::WaitForSingleObject(info.hProcess, 5000);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
  }
};

// Runs the probe with the limited token and returns what it printed; a probe
// that does not finish within a minute is ended and gives nothing.
std::string RunProbeLimited() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  // Room for the whole answer, so the probe never waits for us.
  if (!::CreatePipe(&read, &write, &inherit, 1 << 20)) return {};
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  HANDLE token = LinkedPrimaryToken();
  std::wstring command = L"\"" + ExeFolder() + L"capacity_channel_probe.exe\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  Child probe;
  const BOOL started = token && ::CreateProcessAsUserW(token, nullptr, command.data(), nullptr,
                                                       nullptr, TRUE, 0, nullptr, nullptr,
                                                       &startup, &probe.info);
  ::CloseHandle(write);
  if (token) ::CloseHandle(token);
  std::string output;
  if (started && ::WaitForSingleObject(probe.info.hProcess, 60000) == WAIT_OBJECT_0) {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      output.append(buffer, got);
    }
  }
  ::CloseHandle(read);
  return output;
}

TEST(CapacityChannelUnderWine, AnswersFromALimitedProcessBesideAnElevatedOne) {
  // The elevated process: started by us with the default token.
  Child elevated;
  std::wstring command = L"\"" + ExeFolder() + L"capacity_idle.exe\" 30000";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &elevated.info));
  ::Sleep(200);

  const std::string output = RunProbeLimited();
  const quorvel::Json probe = quorvel::Json::parse(output, nullptr, false);
  ASSERT_TRUE(probe.is_object()) << output;
  EXPECT_EQ(probe["elevated"], 0) << "the probe must run with the limited token";
  EXPECT_EQ(probe["childElevated"], 1) << "the probe's own child runs elevated";
  const quorvel::Json& replies = probe["replies"];

  EXPECT_EQ(replies["ackElevatedProcesses"]["kind"], "success");
  EXPECT_TRUE(replies["ackElevatedProcesses"]["value"].is_null());
  EXPECT_EQ(replies["ReadCapacity"]["kind"], "notImplemented");
  EXPECT_EQ(replies["getPlatformVersion"]["value"], "Windows 10+");

  const quorvel::Json& capacity = replies["readCapacity"]["value"];
  ASSERT_TRUE(capacity.is_object()) << output;
  EXPECT_GT(capacity["memoryBytes"].get<std::int64_t>(), 0);
  EXPECT_LE(capacity["freeMemoryBytes"].get<std::int64_t>(),
            capacity["memoryBytes"].get<std::int64_t>());
  ASSERT_TRUE(capacity["disks"].is_array());
  ASSERT_FALSE(capacity["disks"].empty());
  const auto& disks = capacity["disks"];
  EXPECT_TRUE(std::any_of(disks.begin(), disks.end(),
                          [&](const quorvel::Json& d) { return d["name"] == capacity["systemDrive"]; }))
      << capacity.dump();

  const quorvel::Json& snapshot = replies["readElevatedProcesses"]["value"];
  ASSERT_TRUE(snapshot.is_object()) << output;
  EXPECT_EQ(snapshot["available"], true);
  EXPECT_TRUE(snapshot["captured"].empty());
  EXPECT_EQ(snapshot["overflow"], 0);

  // What the elevated process looks like from here.
  FILETIME created{}, exited{}, kernel{}, user{};
  ASSERT_TRUE(::GetProcessTimes(elevated.info.hProcess, &created, &exited, &kernel, &user));
  const std::uint64_t ticks = (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
  auto started = RealProcessApi().FileTimeToSystemTime(ticks);
  ASSERT_TRUE(started);
  const std::string path = quorvel::toUtf8Lossy(QueryImagePath(elevated.info.hProcess));

  const auto& running = snapshot["running"];
  auto find = [&](std::uint32_t pid) {
    return std::find_if(running.begin(), running.end(),
                        [&](const quorvel::Json& e) { return e["pid"] == pid; });
  };
  auto entry = find(elevated.info.dwProcessId);
  ASSERT_NE(entry, running.end()) << running.dump();
  EXPECT_EQ((*entry)["identity"], ProcessIdentity(elevated.info.dwProcessId, ticks));
  EXPECT_EQ((*entry)["path"], path);
  EXPECT_EQ((*entry)["startedAt"], FormatStartedAt(*started));

  EXPECT_EQ(find(probe["childPid"].get<std::uint32_t>()), running.end())
      << "the probe's own elevated child is reported";
  EXPECT_EQ(find(probe["pid"].get<std::uint32_t>()), running.end());
  for (std::size_t i = 1; i < running.size(); ++i) {
    EXPECT_LT(running[i - 1]["pid"].get<std::uint32_t>(), running[i]["pid"].get<std::uint32_t>());
  }
}

}  // namespace
}  // namespace quorvel_capacity
