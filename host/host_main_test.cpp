/*
 * Tests start-up without a running engine: the mode flags, the project's paths and the two
 * failures that make HostMain return 1. The failure tests replace the message loop with a counter,
 * so they can prove it was never entered and cannot hang in it.
 */
#include "host/host_main.h"

#include <gtest/gtest.h>

#include "host/host_seams.h"
#include "host/win32_window.h"

namespace quorvel::host {
namespace {

TEST(HostStart, FlagsAnywhereInTheTailMakeItNonInteractive) {
  struct Case {
    const wchar_t* tail;
    bool nonInteractive;
  };
  // Plain substring matches: "--sync-oncely" counts because it contains a whole flag, as does a
  // flag inside a quoted path, while "--sync --background" contains neither in full.
  const Case cases[] = {
      {nullptr, false},
      {L"", false},
      {L"--background-agent", true},
      {L"--sync-once", true},
      {L"x --sync-oncely", true},
      {L"\"C:\\dir--background-agent\\file\"", true},
      {L"--SYNC-ONCE", false},
      {L"--sync --background", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNonInteractive(c.tail), c.nonInteractive) << (c.tail ? c.tail : L"(none)");
  }
}

TEST(HostStart, ProjectRunsTheDataFolder) {
  const engine::Project project = MakeEngineProject({"--sync-once", "a b"});
  EXPECT_EQ(project.assetsPath, "data\\app_assets");
  EXPECT_EQ(project.icuDataPath, "data\\icudtl.dat");
  EXPECT_EQ(project.applicationLibrary, "data\\app.so");
  // MakeEngineProject leaves the entry point alone, so the project's own default must remain.
  EXPECT_EQ(project.entryPoint, QUORVEL_DEFAULT_ENTRY_POINT);
  EXPECT_EQ(project.entryArguments, (std::vector<std::string>{"--sync-once", "a b"}));
}

int loopRuns = 0;
void countingLoop() { ++loopRuns; }
HWND failingCreate(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                   LPVOID) {
  return nullptr;
}

class HostStartFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    loopRuns = 0;
    hostSeams().runMessageLoop = &countingLoop;
  }
  // The seams are shared by the whole process, so they are restored after each test.
  void TearDown() override { hostSeams() = defaultHostSeams(); }
};

TEST_F(HostStartFailure, WindowCreationFailingExitsWithOneWithoutALoop) {
  hostSeams().createWindow = &failingCreate;
  // The flag makes HostMain skip its search for a running instance, which could otherwise return 0
  // before any window is created.
  EXPECT_EQ(HostMain(GetModuleHandleW(nullptr), L"--sync-once"), 1);
  EXPECT_EQ(loopRuns, 0);
  EXPECT_EQ(Win32Window::LiveCount(), 0);
}

TEST_F(HostStartFailure, EngineThatCannotStartExitsWithOneWithoutALoop) {
  // No data\app.so beside the test executable: the view controller fails.
  EXPECT_EQ(HostMain(GetModuleHandleW(nullptr), L"--background-agent"), 1);
  EXPECT_EQ(loopRuns, 0);
  EXPECT_EQ(Win32Window::LiveCount(), 0);
  // The window created before the engine failed must be gone too.
  EXPECT_EQ(FindWindowW(kWindowClassName, kAgentTitle), nullptr);
}

}  // namespace
}  // namespace quorvel::host
