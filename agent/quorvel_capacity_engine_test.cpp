/*
 * Runs the engine-backed channel against a headless engine whose handler plays the plug-in. Each
 * test makes its client calls on a worker through onWorker while the main thread serves the
 * handler, and looks at `received` once the worker is done. The scripted replies pin how integers,
 * floats, errors and unimplemented methods come through.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "agent/phone_report.h"
#include "agent/quorvel_capacity.h"
#include "common/errors.h"
#include "engine/testing/engine_test_support.h"
#include "quorvel/engine/client.h"

namespace quorvel {
namespace {

using namespace quorvel::engine;

// A headless engine with a handler on the capacity channel; calls run on a
// worker while this (the main) thread serves them, as in the product.
class EngineChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // invokeMethod finds its engine through this global, so it has to be set before a test's first
    // call.
    setApplicationEngine(host.engine());
    MethodChannel(host.engine().messenger(), kCapacityChannelName)
        .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> r) {
          received.push_back(call);
          if (call.method == "readCapacity") {
            r->success(CodecMap{
                {"memoryBytes", CodecValue::int64(17179869184)},
                {"freeMemoryBytes", CodecValue::int32(1024)},
                {"power", CodecMap{{"batteryPercent", 40}, {"charging", false}}},
                {"disks", CodecList{CodecMap{{"name", "C:\\"},
                                             {"totalBytes", CodecValue::int64(500)},
                                             {"freeBytes", CodecValue::int64(100)}},
                                    CodecMap{{"name", "D:\\"},
                                             {"totalBytes", 500.0},
                                             {"freeBytes", CodecValue::int64(100)}}}},
                {"systemDrive", "C:\\"}});
          } else if (call.method == "ackElevatedProcesses") {
            r->error("busy", "not now", CodecMap{{"retry", true}});
          } else {
            r->notImplemented();
          }
        });
  }
  // Empties the global while `host` still exists, so a later call in this process finds no engine.
  void TearDown() override { setApplicationEngine(Engine()); }

  void onWorker(const std::function<void()>& work) {
    ASSERT_TRUE(quorvel::engine::testing::onWorker(host.engine(), work, std::chrono::seconds(20)));
  }

  HeadlessEngine host;
  std::vector<MethodCall> received;
};

TEST_F(EngineChannelTest, ReadingsCrossTheChannelWithTheirIntegerAndFloatKinds) {
  auto channel = engineCapacityChannel();
  QuorvelCapacity client(*channel);
  Json capacity;
  onWorker([&] { capacity = collectCapacity(client); });
  EXPECT_EQ(capacity.dump(),
            R"({"power":{"batteryPercent":40,"charging":false},"memoryBytes":17179869184,)"
            R"("freeMemoryBytes":1024,"disks":[{"name":"C:\\","totalBytes":500,"freeBytes":100}],)"
            R"("systemDrive":"C:\\"})");
  ASSERT_EQ(received.size(), 1u);
  ASSERT_TRUE(received[0].arguments.isMap());
  const CodecValue* includeStorage = received[0].arguments.asMap().find("includeStorage");
  ASSERT_NE(includeStorage, nullptr);
  EXPECT_TRUE(includeStorage->asBool());
}

TEST_F(EngineChannelTest, AnErrorReplyAndNotImplementedKeepTheirKinds) {
  auto channel = engineCapacityChannel();
  QuorvelCapacity client(*channel);
  onWorker([&] {
    try {
      client.ackElevatedProcesses({"windows-token-1-2"});
      ADD_FAILURE() << "no failure";
    } catch (const ChannelError& e) {
      EXPECT_EQ(e.code, "busy");
      EXPECT_EQ(e.message, "not now");
      EXPECT_EQ(e.details, Json({{"retry", true}}));
    }
    // The handler exists but answers notImplemented, which surfaces as the same exception as
    // having no handler.
    EXPECT_THROW(client.readElevatedProcesses(), MissingPlugin);
  });
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].arguments.asList().at(0).asString(), "windows-token-1-2");
  EXPECT_TRUE(received[1].arguments.isNull());
}

}  // namespace
}  // namespace quorvel
