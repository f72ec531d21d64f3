// The engine loads an application library and runs its entry point on the
// application thread; the library reaches a plug-in registered by name.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "engine/testing/engine_test_support.h"
#include "quorvel/engine/client.h"
#include "test_plugin.h"

namespace quorvel::engine {
namespace {

using testing::pumpUntil;

Project testProject(std::vector<std::string> arguments) {
  Project project;
  project.assetsPath = "data/app_assets";
  project.icuDataPath = "data/icudtl.dat";
  project.applicationLibrary = QUORVEL_TEST_APP_NAME;  // beside the test executable
  project.entryArguments = std::move(arguments);
  return project;
}

// Serves the test application's report channel on the main thread.
struct Report {
  explicit Report(Engine engine) {
    MethodChannel(engine.messenger(), "quorvel_test/report")
        .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> r) {
          value = call.arguments;
          r->success();
        });
  }
  std::optional<CodecValue> value;
};

TEST(ViewControllerTest, RunsTheApplicationOnItsThreadWithArgumentsAndPlugins) {
  const std::vector<std::string> args{"--background-agent", "zażółć", "", "with space"};
  auto vc = ViewController::create(1280, 720, testProject(args));
  ASSERT_NE(vc, nullptr);
  Engine engine = vc->engine();
  // As the host does: plug-ins are registered after the view controller
  // exists; the application's first calls still find them, because calls
  // are handled only when the main thread runs its loop.
  EngineTestPluginRegisterWithRegistrar(engine.registrar("EngineTestPlugin"));
  EXPECT_EQ(engine.registrar("EngineTestPlugin"), engine.registrar("EngineTestPlugin"));
  EXPECT_EQ(EngineTestPluginLiveCount(), 1);
  Report report(engine);

  ASSERT_TRUE(pumpUntil(engine, [&] { return report.value.has_value(); }));
  CodecList expectedArgs(args.begin(), args.end());
  const CodecValue& got = *report.value;
  EXPECT_EQ(*got.find("arguments"), CodecValue(expectedArgs));
  EXPECT_EQ(*got.find("onMainThread"), CodecValue(false));
  EXPECT_EQ(*got.find("sameEngine"), CodecValue(true));
  EXPECT_EQ(*got.find("unknownNotImplemented"), CodecValue(true));
  const CodecValue& echo = *got.find("echo");
  ASSERT_TRUE(echo.isMap()) << CodecValue::typeName(echo.type());
  EXPECT_EQ(*echo.find("arguments"), CodecValue(expectedArgs));
  EXPECT_EQ(*echo.find("onMainThread"), CodecValue(true));

  vc.reset();  // shutdown destroys the plug-in
  EXPECT_EQ(EngineTestPluginLiveCount(), 0);
}

TEST(ViewControllerTest, LoadsTheApplicationFromDataAppSo) {
  Project project = testProject({"--sync-once"});
  project.applicationLibrary = "data/app.so";
  auto vc = ViewController::create(1280, 720, project);
  ASSERT_NE(vc, nullptr);
  Report report(vc->engine());
  ASSERT_TRUE(pumpUntil(vc->engine(), [&] { return report.value.has_value(); }));
  EXPECT_EQ(*report.value->find("arguments"), CodecValue(CodecList{"--sync-once"}));
}

TEST(ViewControllerTest, MissingLibraryOrEntryPointGivesNoViewController) {
  Project missing;
  missing.applicationLibrary = "no_such_library.dll";
  EXPECT_EQ(ViewController::create(10, 10, missing), nullptr);
  Project wrongEntry = testProject({});
  wrongEntry.entryPoint = "noSuchEntryPoint";
  EXPECT_EQ(ViewController::create(10, 10, wrongEntry), nullptr);
}

TEST(ViewControllerTest, ApplicationEndsTheProcessWithItsCode) {
  // The child starts afresh rather than forking a process with live threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto vc = ViewController::create(10, 10, testProject({"--exit=3"}));
        Report report(vc->engine());
        for (;;) vc->engine().pumpTasks(100);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace quorvel::engine
