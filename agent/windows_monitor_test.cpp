#include "agent/windows_monitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/base64.h"
#include "common/errors.h"
#include "common/testing/hostile_json.h"
#include "common/text.h"
#include "tests/powershell/standin.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Answers one run as told and remembers what it was asked.
class FakeRunner final : public ProcessRunner {
 public:
  CapturedRun runCaptured(const std::string& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds limit) override {
    this->program = program;
    this->arguments = arguments;
    this->limit = limit;
    if (cannotStart) throw ProcessStartFailure(program, 2);
    return run;
  }
  CapturedRun run;
  bool cannotStart = false;
  std::string program;
  std::vector<std::string> arguments;
  std::chrono::milliseconds limit{0};
};

std::string decodeUtf16le(const std::string& base64) {
  const Bytes bytes = decode64(base64);
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  }
  return utf16ToUtf8(units).value();
}

WindowsMonitorSources fakeSources(FakeRunner& runner, std::string script = "param([switch]$Inventory)") {
  WindowsMonitorSources s;
  s.readScript = [script] { return script; };
  s.runner = &runner;
  s.program = "C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe";
  return s;
}

TEST(WindowsMonitor, RunsTheScriptAsAScriptBlockWithTheSixArgumentsAndTheLimit) {
  FakeRunner runner;
  runner.run.output = "{}";
  const std::string script = "param([switch]$Inventory)\r\n'zażółć 💾'";
  collectWindowsMonitoring(fakeSources(runner, script));
  EXPECT_EQ(runner.program, "C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe");
  ASSERT_EQ(runner.arguments.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(runner.arguments.begin(), runner.arguments.begin() + 5),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                                      "-EncodedCommand"}));
  EXPECT_EQ(decodeUtf16le(runner.arguments[5]), "& {\n" + script + "\n} -Inventory");
  EXPECT_EQ(runner.limit, 25s);
}

TEST(WindowsMonitor, EncodesTheCommandAsUtf16leBase64WithoutAByteOrderMark) {
  EXPECT_EQ(encodePowerShellCommand("a"), "YQA=");
  EXPECT_EQ(encodePowerShellCommand("ż"), "fAE=");
  EXPECT_EQ(encodePowerShellCommand("\xF0\x9F\x92\xBE"), "Pdi+3A==");  // a surrogate pair
  EXPECT_EQ(encodePowerShellCommand(""), "");
}

TEST(WindowsMonitor, AnswersTheObjectOrTheFailureValueOrFails) {
  enum Expect { Object, FailureValue, Format, Type };
  const Json object = {{"softwareStatus", "ok"}, {"cpu", "x"}};
  const struct {
    const char* what;
    CapturedRun run;
    bool cannotStart;
    Expect expect;
  } cases[] = {
      {"an object", {false, 0, object.dump()}, false, Object},
      {"white space around it", {false, 0, "\r\n  " + object.dump() + "\r\n"}, false, Object},
      {"exit 1 with a valid object", {false, 1, object.dump()}, false, FailureValue},
      {"a negative exit code", {false, -1, object.dump()}, false, FailureValue},
      {"still running at the limit", {true, 0, ""}, false, FailureValue},
      {"cannot start", {}, true, FailureValue},
      {"exit 1 with ill-formed UTF-8", {false, 1, "{\"a\":\"\xC3\"}"}, false, FailureValue},
      {"an array", {false, 0, "[1,2]"}, false, Type},
      {"a text", {false, 0, "\"x\""}, false, Type},
      {"text before the object", {false, 0, "WARNING: x\n" + object.dump()}, false, Format},
      {"nothing", {false, 0, ""}, false, Format},
      {"two objects", {false, 0, "{}{}"}, false, Format},
      {"ill-formed UTF-8", {false, 0, "{\"a\":\"\xC3\"}"}, false, Format},
      {"nested too deeply",
       {false, 0, "{\"software\":" + testing::nestedArrays(testing::kHostileDepth) + "}"}, false,
       Format},
      {"a number out of range", {false, 0, std::string("{\"cpu\":") + testing::kHugeNumber + "}"},
       false, Format},
  };
  for (const auto& c : cases) {
    FakeRunner runner;
    runner.run = c.run;
    runner.cannotStart = c.cannotStart;
    const auto sources = fakeSources(runner);
    switch (c.expect) {
      case Object:
        EXPECT_EQ(collectWindowsMonitoring(sources), object) << c.what;
        break;
      case FailureValue:
        EXPECT_EQ(collectWindowsMonitoring(sources).dump(), R"({"administratorEvents":"unavailable"})")
            << c.what;
        break;
      case Format:
        EXPECT_THROW(collectWindowsMonitoring(sources), FormatFailure) << c.what;
        break;
      case Type:
        EXPECT_THROW(collectWindowsMonitoring(sources), TypeFailure) << c.what;
        break;
    }
  }
}

TEST(WindowsMonitor, AnUnreadableScriptFails) {
  FakeRunner runner;
  auto sources = fakeSources(runner);
  sources.readScript = [] { return readApplicationAsset("assets/no-such-script.ps1"); };
  EXPECT_THROW(collectWindowsMonitoring(sources), FileSystemFailure);
  EXPECT_TRUE(runner.program.empty());
}

TEST(WindowsMonitor, TheScriptAssetLiesBesideTheModuleAndTakesTheSwitch) {
  const std::string script = readApplicationAsset(kInventoryAsset);
  EXPECT_EQ(script, testing::slurp(std::string(QUORVEL_REPORT_FIXTURES) +
                                   "/../../../assets/windows_monitor.ps1"));
  // A script block's param block must come first.
  EXPECT_EQ(script.rfind("param([switch]$Inventory)", 0), 0u);
}

WindowsMonitorSources realSources() {
  WindowsMonitorSources sources = systemWindowsMonitorSources();
#ifdef _WIN32
  testing::installStandinAt(systemPowerShellPath());
  EXPECT_THAT(sources.program,
              ::testing::EndsWith("\\WindowsPowerShell\\v1.0\\powershell.exe"));
#else
  // No PowerShell here: a run gives the failure value...
  EXPECT_EQ(collectWindowsMonitoring(sources), inventoryFailureValue());
  // ...so the stand-in is started by its own path.
  sources.program = testing::standinPath();
#endif
  return sources;
}

TEST(WindowsMonitor, ARealRunGivesTheInventoryThatPowerShellPrints) {
  testing::Standin standin;
  standin.answerFromFile(testing::reportFixture("inventory-answer.json"));
  const Json inventory = collectWindowsMonitoring(realSources());
  EXPECT_EQ(inventory, Json::parse(testing::slurp(testing::reportFixture("inventory.json"))));
  EXPECT_EQ(inventory["software"][1]["name"], "Edytor zdjęć — wersja próbna");
  const Json record = standin.record();
  EXPECT_EQ(record["command"], inventoryCommand(readApplicationAsset(kInventoryAsset)));
  EXPECT_EQ(record["arguments"].size(), 6u);
}

TEST(WindowsMonitor, ARealRunThatFailsGivesTheFailureValue) {
  testing::Standin standin;
  standin.answer({{"stdout", R"({"softwareStatus":"ok"})"}, {"exitCode", 1}, {"stderrBytes", 100000}});
  EXPECT_EQ(collectWindowsMonitoring(realSources()), inventoryFailureValue());
}

}  // namespace
}  // namespace quorvel
