/*
 * Registers a plug-in whose channel handler echoes a call's arguments with the thread check and a
 * running call count. The object's constructor and destructor keep the live count, so a test can
 * see when the engine destroys it.
 */
#include "test_plugin.h"

#include <atomic>
#include <memory>

#include "quorvel/engine/client.h"

namespace {

using namespace quorvel::engine;

std::atomic<int> liveCount{0};

class TestPlugin : public Plugin {
 public:
  TestPlugin() { ++liveCount; }
  ~TestPlugin() override { --liveCount; }
  int calls = 0;
};

}  // namespace

extern "C" void EngineTestPluginRegisterWithRegistrar(QuorvelRegistrarRef handle) {
  PluginRegistrar& registrar = PluginRegistrar::forHandle(handle);
  auto plugin = std::make_unique<TestPlugin>();
  MethodChannel channel(registrar.messenger(), "quorvel_test/plugin");
  Engine engine = registrar.engine();
  // The handler outlives the local `channel`: calls are answered after this function has returned.
  // It holds a raw pointer, which stays valid when the move below passes ownership to the
  // registrar.
  channel.setMethodCallHandler([p = plugin.get(), engine](const MethodCall& call,
                                                          std::unique_ptr<MethodResult> result) {
    ++p->calls;
    if (call.method == "echo") {
      result->success(CodecMap{{"arguments", call.arguments},
                               {"onMainThread", engine.isMainThread()},
                               {"calls", p->calls}});
    }
    // Anything else: the dropped result answers "not implemented".
  });
  registrar.addPlugin(std::move(plugin));
}

extern "C" int EngineTestPluginLiveCount() { return liveCount.load(); }
