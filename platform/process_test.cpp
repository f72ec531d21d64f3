#include "platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "common/errors.h"
#include "platform/testing/child_process.h"
#include "tests/powershell/standin.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TEST(ProcessRunning, TellsARunningProcessFromAnEndedOne) {
#ifdef _WIN32
  EXPECT_TRUE(processRunning(GetCurrentProcessId()));
#else
  EXPECT_TRUE(processRunning(static_cast<std::uint32_t>(getpid())));
#endif
  testing::ChildProcess ended(testing::besideTestExecutable("locks_helper"), {});
  ASSERT_TRUE(ended.started());
  ASSERT_TRUE(ended.wait(std::chrono::seconds(30)));
  EXPECT_FALSE(processRunning(static_cast<std::uint32_t>(ended.id())));
  EXPECT_FALSE(processRunning(0));
}

using testing::Standin;

TEST(WindowsArgument, QuotesOnlyWhatTheSplitterWouldChange) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"-NoProfile", "-NoProfile"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"a\"b", "\"a\\\"b\""},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
      {"back\\\\\"quote x", "\"back\\\\\\\\\\\"quote x\""},
      {"plain\\path", "plain\\path"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteWindowsArgument(c.in), c.out) << c.in;
  EXPECT_EQ(windowsCommandLine("C:\\p s\\x.exe", {"a", "b c"}), "\"C:\\p s\\x.exe\" a \"b c\"");
}

TEST(RunCaptured, GivesArgumentsThroughUnchangedAndCollectsOutputAndExitCode) {
  Standin standin;
  standin.answer({{"stdout", "zażółć {\"a\": 1}\n"}, {"exitCode", 3}});
  const std::vector<std::string> args = {"-NoProfile", "two words", "quote\"inside",
                                         "trailing\\",  "",          "gęś \\\" mix"};
  const CapturedRun run = runCaptured(testing::standinPath(), args, 20s);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.output, "zażółć {\"a\": 1}\n");
  EXPECT_EQ(standin.record()["arguments"], Json(args));
}

TEST(RunCaptured, DrainsALargeStandardErrorWhileReadingStandardOutput) {
  Standin standin;
  const std::string big(300000, 'x');
  standin.answer({{"stderrBytes", 2000000}, {"stdout", big}});
  const CapturedRun run = runCaptured(testing::standinPath(), {}, 20s);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output.size(), big.size());
  EXPECT_EQ(run.output, big);
}

TEST(RunCaptured, KillsAChildThatOutlivesTheLimit) {
  Standin standin;
  standin.answer({{"sleepMs", 60000}, {"stdout", "late"}});
  const auto start = std::chrono::steady_clock::now();
  const CapturedRun run = runCaptured(testing::standinPath(), {}, 700ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(run.timedOut);
  EXPECT_TRUE(run.output.empty());
  EXPECT_GE(took, 600ms);
  EXPECT_LT(took, 15s);
}

TEST(RunCaptured, AMissingProgramIsAStartFailure) {
  testing::ScratchDir dir;
  EXPECT_THROW(runCaptured(dir.file("no-such-program.exe"), {}, 5s), ProcessStartFailure);
  EXPECT_THROW(runCaptured("", {}, 5s), ProcessStartFailure);
  EXPECT_THROW(runAndWait(dir.file("no-such-program.exe"), {}), ProcessStartFailure);
  EXPECT_THROW(startDetached(dir.file("no-such-program.exe"), {}, dir.path()),
               ProcessStartFailure);
}

TEST(RunAndWait, GivesTheExitCode) {
  Standin standin;
  standin.answer({{"exitCode", 7}});
  EXPECT_EQ(runAndWait(testing::standinPath(), {"-x", "a b"}), 7);
  EXPECT_EQ(standin.record()["arguments"], Json({"-x", "a b"}));
}

TEST(StartDetached, StartsInTheGivenFolderAndReturnsAtOnce) {
  Standin standin;
  standin.answer({{"sleepMs", 300}});
  testing::ScratchDir folder;
  const std::string record = standin.dir().file("record.json");
  startDetached(testing::standinPath(), {"--background-agent"}, folder.path());
  const auto end = std::chrono::steady_clock::now() + 20s;
  Json got;
  while (std::chrono::steady_clock::now() < end) {
    try {
      got = Json::parse(testing::slurp(record));
      break;
    } catch (...) {
      std::this_thread::sleep_for(20ms);
    }
  }
  ASSERT_TRUE(got.is_object());
  EXPECT_EQ(got["arguments"], Json({"--background-agent"}));
  EXPECT_EQ(testing::pathOf(got["workingDirectory"].get<std::string>()),
            testing::pathOf(folder.path()));
  // Let it finish before its folders go.
  std::this_thread::sleep_for(500ms);
}

TEST(ProcessPaths, NameTheRunningTestExecutable) {
  const std::string exe = runningExecutablePath();
  EXPECT_THAT(exe, ::testing::HasSubstr("platform_tests"));
  EXPECT_EQ(currentModuleDirectory(), exe.substr(0, exe.find_last_of("\\/")));
#ifdef _WIN32
  EXPECT_THAT(systemPowerShellPath(),
              ::testing::EndsWith("\\WindowsPowerShell\\v1.0\\powershell.exe"));
#else
  EXPECT_EQ(systemPowerShellPath(), "");
#endif
}

}  // namespace
}  // namespace quorvel
