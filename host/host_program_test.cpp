// The installed program, started as a person or the scheduler would:
// e2e/quorvel/quorvel_app.exe with the stand-in application library, which
// records its arguments and calls the window channel on request.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "host/host_seams.h"
#include "host/win32_window.h"

namespace quorvel::host {
namespace {

std::wstring testFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path, n);
  return text.substr(0, text.find_last_of(L"\\/"));
}

std::wstring programFolder() { return testFolder() + L"\\e2e\\quorvel"; }

bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// One started quorvel_app.exe; ended when the test ends.
class Program {
 public:
  explicit Program(const std::wstring& arguments, const std::wstring& folder = programFolder()) {
    static int counter = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    record_ = std::wstring(temp) + L"quorvel-host-test-" + std::to_wstring(GetCurrentProcessId()) +
              L"-" + std::to_wstring(++counter) + L".json";
    DeleteFileW(record_.c_str());
    SetEnvironmentVariableW(L"QUORVEL_TEST_APP_RECORD", record_.c_str());
    const std::wstring program = folder + L"\\quorvel_app.exe";
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    started_ = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, folder.c_str(), &startup, &process_) != 0;
    SetEnvironmentVariableW(L"QUORVEL_TEST_APP_RECORD", nullptr);
  }
  ~Program() {
    if (!started_) return;
    if (running()) {
      TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    DeleteFileW(record_.c_str());
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return started_; }
  DWORD pid() const { return process_.dwProcessId; }
  bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  std::optional<DWORD> exitCode(int ms) const {
    if (WaitForSingleObject(process_.hProcess, ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  // The host window of this process with that title.
  HWND window(const wchar_t* title) const {
    struct Search {
      DWORD pid;
      const wchar_t* title;
      HWND found;
    } search{pid(), title, nullptr};
    EnumWindows(
        [](HWND candidate, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<Search*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(candidate, &owner);
          wchar_t className[64] = {};
          wchar_t text[64] = {};
          GetClassNameW(candidate, className, 64);
          GetWindowTextW(candidate, text, 64);
          if (owner == s->pid && std::wstring(className) == kWindowClassName &&
              std::wstring(text) == s->title) {
            s->found = candidate;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }
  HWND waitForWindow(const wchar_t* title) const {
    HWND found = nullptr;
    waitUntil([&] { return (found = window(title)) != nullptr; });
    return found;
  }

  // The arguments the application library received, once it has run.
  std::optional<Json> arguments(int ms = 20000) const {
    std::optional<Json> result;
    waitUntil(
        [&] {
          std::ifstream in(std::filesystem::path(record_), std::ios::binary);
          if (!in) return false;
          std::stringstream text;
          text << in.rdbuf();
          result = decodeJson(text.str());
          return true;
        },
        ms);
    return result;
  }

  // Calls `method` on the window channel from inside the program:
  // 1 success, 2 error, 3 not implemented, 0 no answer.
  int callWindowChannel(const std::string& method) const {
    const std::wstring title = L"quorvel-test-app-" + std::to_wstring(pid());
    HWND control = nullptr;
    waitUntil([&] {
      return (control = FindWindowExW(HWND_MESSAGE, nullptr, L"QuorvelTestAppControl",
                                      title.c_str())) != nullptr;
    });
    if (!control) return 0;
    COPYDATASTRUCT data{};
    data.cbData = static_cast<DWORD>(method.size());
    data.lpData = const_cast<char*>(method.data());
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(control, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_ABORTIFHUNG, 15000, &answer)) {
      return 0;
    }
    return static_cast<int>(answer);
  }

 private:
  std::wstring record_;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

bool visible(HWND window) { return IsWindowVisible(window) != 0; }

TEST(HostProgram, InteractiveStartShowsTheScaledWindowAtTheFirstFrame) {
  Program program(L"");
  ASSERT_TRUE(program.started());
  HWND window = program.waitForWindow(L"quorvel");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(waitUntil([&] { return visible(window); }));
  EXPECT_FALSE(IsIconic(window));

  const double scale =
      defaultHostSeams().monitorDpi(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST)) /
      96.0;
  RECT frame{};
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, static_cast<int>(10 * scale));
  EXPECT_EQ(frame.top, static_cast<int>(10 * scale));
  EXPECT_EQ(frame.right - frame.left, static_cast<int>(1280 * scale));
  EXPECT_EQ(frame.bottom - frame.top, static_cast<int>(720 * scale));

  const auto arguments = program.arguments();
  ASSERT_TRUE(arguments.has_value());
  EXPECT_EQ(*arguments, Json::array());
}

TEST(HostProgram, SecondInteractiveStartShowsTheFirstAndExits) {
  Program first(L"");
  HWND window = first.waitForWindow(L"quorvel");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(waitUntil([&] { return visible(window); }));

  // Hidden in the tray.
  ASSERT_EQ(first.callWindowChannel("hide"), 1);
  ASSERT_FALSE(visible(window));
  {
    Program second(L"");
    EXPECT_EQ(second.exitCode(20000), std::optional<DWORD>(0));
    EXPECT_FALSE(second.arguments(300).has_value()) << "the second start ran the engine";
  }
  EXPECT_TRUE(visible(window));

  // Minimised.
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(waitUntil([&] { return IsIconic(window) != 0; }));
  {
    Program third(L"");
    EXPECT_EQ(third.exitCode(20000), std::optional<DWORD>(0));
  }
  EXPECT_TRUE(waitUntil([&] { return !IsIconic(window) && visible(window); }));
  EXPECT_TRUE(first.running());
}

TEST(HostProgram, NonInteractiveStartsKeepANeverShownAgentWindow) {
  struct Case {
    const wchar_t* commandTail;
    Json expected;
  };
  const Case cases[] = {
      {L"--background-agent", Json::array({"--background-agent"})},
      {L"--sync-once \"a b c\"", Json::array({"--sync-once", "a b c"})},
      // The host sees the flag inside a longer argument; the application
      // matches whole arguments and receives it as it is.
      {L"--sync-oncely", Json::array({"--sync-oncely"})},
  };
  for (const Case& c : cases) {
    Program program(c.commandTail);
    HWND window = program.waitForWindow(L"quorvel agent");
    ASSERT_NE(window, nullptr);
    const auto arguments = program.arguments();
    ASSERT_TRUE(arguments.has_value());
    EXPECT_EQ(*arguments, c.expected);
    // Long enough for several frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(visible(window));
    EXPECT_EQ(program.window(L"quorvel"), nullptr);

    // While only an agent runs, an interactive start is a new instance.
    if (c.expected.size() == 1 && c.expected[0] == "--background-agent") {
      Program interactive(L"");
      HWND main = interactive.waitForWindow(L"quorvel");
      ASSERT_NE(main, nullptr);
      EXPECT_TRUE(waitUntil([&] { return visible(main); }));
      EXPECT_TRUE(interactive.running());
    }
    // The channel answers there too.
    EXPECT_EQ(program.callWindowChannel("show"), 1);
    EXPECT_TRUE(visible(window));
  }
}

TEST(HostProgram, FlagInTheProgramPathLeavesAnInteractiveWindowHidden) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path folder = std::filesystem::path(temp) /
      (L"quorvel-" + std::to_wstring(GetCurrentProcessId()) + L"--sync-once");
  std::filesystem::remove_all(folder);
  std::filesystem::copy(programFolder(), folder, std::filesystem::copy_options::recursive);
  {
    Program program(L"", folder.wstring());
    // Interactive for the entry point (it reads only the tail) ...
    HWND window = program.waitForWindow(L"quorvel");
    ASSERT_NE(window, nullptr);
    const auto arguments = program.arguments();
    ASSERT_TRUE(arguments.has_value());
    EXPECT_EQ(*arguments, Json::array());
    // ... but the first frame sees the flag in the whole command line.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(visible(window));
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

TEST(HostProgram, CloseHidesAndTheWindowChannelShowsAndHides) {
  Program program(L"");
  HWND window = program.waitForWindow(L"quorvel");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(waitUntil([&] { return visible(window); }));

  // The close box.
  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(waitUntil([&] { return !visible(window); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(program.running());
  EXPECT_TRUE(IsWindow(window));

  EXPECT_EQ(program.callWindowChannel("show"), 1);
  EXPECT_TRUE(visible(window));
  EXPECT_EQ(program.callWindowChannel("show"), 1);  // already visible
  EXPECT_TRUE(visible(window));
  EXPECT_EQ(program.callWindowChannel("hide"), 1);
  EXPECT_FALSE(visible(window));
  EXPECT_EQ(program.callWindowChannel("hide"), 1);  // already hidden
  EXPECT_FALSE(visible(window));

  // Hidden while minimised: "show" restores it.
  ShowWindow(window, SW_SHOWMINNOACTIVE);
  ASSERT_TRUE(waitUntil([&] { return IsIconic(window) != 0; }));
  EXPECT_EQ(program.callWindowChannel("hide"), 1);
  EXPECT_EQ(program.callWindowChannel("show"), 1);
  EXPECT_TRUE(visible(window));
  EXPECT_FALSE(IsIconic(window));

  for (const char* method : {"Show", "HIDE", "shows", "hid", ""}) {
    EXPECT_EQ(program.callWindowChannel(method), 3) << method;
    EXPECT_TRUE(visible(window)) << method;
  }
  EXPECT_EQ(program.callWindowChannel("hide"), 1);
  for (const char* method : {"Show", "showw"}) {
    EXPECT_EQ(program.callWindowChannel(method), 3) << method;
    EXPECT_FALSE(visible(window)) << method;
  }
}

}  // namespace
}  // namespace quorvel::host
