// An application library for the engine's own tests. On the application
// thread it calls the test plug-in, then reports what it saw on
// "quorvel_test/report". "--exit=N" makes it end the process with N.
#include <string>
#include <thread>
#include <vector>

#include "quorvel/engine/client.h"

namespace {

using namespace quorvel::engine;

void testMain(Engine engine, std::vector<std::string> arguments) {
  CodecList args;
  for (const std::string& a : arguments) args.emplace_back(a);

  MethodChannel plugin(engine.messenger(), "quorvel_test/plugin");
  const MethodReply echo = plugin.invokeMethodAndWait("echo", args);
  const MethodReply unknown = plugin.invokeMethodAndWait("unknownMethod");

  MethodChannel report(engine.messenger(), "quorvel_test/report");
  report.invokeMethodAndWait(
      "started", CodecMap{{"arguments", args},
                          {"onMainThread", engine.isMainThread()},
                          {"sameEngine", applicationEngine().handle() == engine.handle()},
                          {"echo", echo.isSuccess() ? echo.value : CodecValue("failed")},
                          {"unknownNotImplemented", unknown.isNotImplemented()}});

  for (const std::string& a : arguments) {
    if (a.rfind("--exit=", 0) == 0) exitProcess(std::stoi(a.substr(7)));
  }
}

}  // namespace

QUORVEL_APPLICATION_ENTRY(testMain)
