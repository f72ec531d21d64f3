#include "capacity_plugin/quorvel_capacity_plugin.h"

#include <gtest/gtest.h>

#include "capacity_plugin/testing/fake_machines.h"
#include "engine/testing/engine_test_support.h"
#include "quorvel/engine/engine.h"
#include "quorvel/engine/method_channel.h"

namespace quorvel_capacity {
namespace {

using quorvel::engine::CodecList;
using quorvel::engine::CodecMap;
using quorvel::engine::CodecValue;
using quorvel::engine::MethodCall;
using quorvel::engine::MethodReply;
using quorvel::engine::MethodResult;
using testing::FakeCapacitySystem;
using testing::FakeProcessApi;

class PluginTest : public ::testing::Test {
 protected:
  PluginTest() {
    system_.power = PowerStatus{0, 9, 97, 1};
    system_.drives['C'] = {kDriveFixed, DiskSpace{100, 500, 120}};
    system_.drives['E'] = {2, DiskSpace{1, 2, 1}};
  }
  // One call, checking that it is answered exactly once.
  MethodReply Call(const std::string& method, CodecValue arguments = {}) {
    return quorvel::engine::testing::replyOf(
        [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
          plugin_.DispatchCapacityCall(call, std::move(result));
        },
        method, std::move(arguments));
  }
  void Show(std::uint32_t pid) {
    processes_.windows[0x5000 + pid] = pid;
    HandleWinEvent(plugin_.watcher()->hooks().back(), kEventObjectShow, 0x5000 + pid, 0, 0);
  }

  FakeCapacitySystem system_;
  FakeProcessApi processes_;
  QuorvelCapacityPlugin plugin_{system_, processes_};
};

TEST_F(PluginTest, MethodNamesMatchExactly) {
  struct Case {
    const char* method;
    bool implemented;
  } cases[] = {
      {"readCapacity", true},          {"readElevatedProcesses", true},
      {"ackElevatedProcesses", true},  {"getPlatformVersion", true},
      {"ReadCapacity", false},         {"readcapacity", false},
      {"READELEVATEDPROCESSES", false}, {"AckElevatedProcesses", false},
      {"getPlatformversion", false},   {"", false},
      {"readCapacity ", false},        {"unknown", false},
  };
  for (const auto& c : cases) {
    const MethodReply reply = Call(c.method);
    EXPECT_FALSE(reply.isError()) << c.method;
    EXPECT_EQ(reply.isSuccess(), c.implemented) << c.method;
    EXPECT_EQ(reply.isNotImplemented(), !c.implemented) << c.method;
  }
}

TEST_F(PluginTest, ReadCapacityEncodesEveryReadingWithItsWireType) {
  const MethodReply reply = Call("readCapacity", CodecMap{{"includeStorage", true}});
  ASSERT_TRUE(reply.isSuccess());
  const CodecValue expected = CodecMap{
      {"memoryBytes", CodecValue::int64(16ll << 30)},
      {"freeMemoryBytes", CodecValue::int64(6ll << 30)},
      {"power", CodecMap{{"batteryPercent", CodecValue::int32(97)},
                         {"charging", true},
                         {"powerSaving", true}}},
      {"disks", CodecList{CodecMap{{"name", "C:\\"},
                                   {"totalBytes", CodecValue::int64(500)},
                                   {"freeBytes", CodecValue::int64(100)}}}},
      {"systemDrive", "C:\\"},
  };
  EXPECT_EQ(reply.value, expected);
}

TEST_F(PluginTest, ReadCapacityLeavesFailedReadingsOut) {
  system_.memory.reset();
  system_.power = PowerStatus{1, 128, 255, 0};
  system_.drives.clear();
  system_.windowsDirectory.reset();
  const MethodReply reply = Call("readCapacity", CodecMap{{"includeStorage", true}});
  ASSERT_TRUE(reply.isSuccess());
  EXPECT_EQ(reply.value, (CodecMap{{"disks", CodecList{}}}));

  system_.power = PowerStatus{1, 0, 255, 0};  // a battery whose charge is unknown
  const MethodReply second = Call("readCapacity", CodecMap{{"includeStorage", false}});
  EXPECT_EQ(second.value, (CodecMap{{"power", CodecMap{{"charging", false},
                                                       {"powerSaving", false}}}}));
}

TEST_F(PluginTest, OnlyTheBoolFalseSkipsStorage) {
  struct Case {
    const char* what;
    CodecValue arguments;
    bool storage;
  } cases[] = {
      {"includeStorage false", CodecMap{{"includeStorage", false}}, false},
      {"includeStorage true", CodecMap{{"includeStorage", true}}, true},
      {"includeStorage as the integer 0", CodecMap{{"includeStorage", 0}}, true},
      {"includeStorage as a 64-bit 0", CodecMap{{"includeStorage", CodecValue::int64(0)}}, true},
      {"includeStorage as the text false", CodecMap{{"includeStorage", "false"}}, true},
      {"includeStorage null", CodecMap{{"includeStorage", nullptr}}, true},
      {"a map without the key", CodecMap{{"storage", false}}, true},
      {"null", CodecValue(), true},
      {"a list", CodecList{false}, true},
      {"a bool", false, true},
  };
  for (const auto& c : cases) {
    const MethodReply reply = Call("readCapacity", c.arguments);
    ASSERT_TRUE(reply.isSuccess()) << c.what;
    EXPECT_EQ(reply.value.find("disks") != nullptr, c.storage) << c.what;
    EXPECT_EQ(reply.value.find("systemDrive") != nullptr, c.storage) << c.what;
    EXPECT_TRUE(reply.value.find("memoryBytes")) << c.what;
  }
}

TEST_F(PluginTest, PlatformVersionIgnoresItsArgument) {
  EXPECT_EQ(Call("getPlatformVersion").value, CodecValue("Windows 10+"));
  system_.version = {6, 1};
  EXPECT_EQ(Call("getPlatformVersion", CodecMap{{"x", 1}}).value, CodecValue("Windows 7"));
}

TEST_F(PluginTest, AcknowledgeBeforeTheFirstReadChangesNothing) {
  processes_.Add(1000, u"C:\\admin.exe");
  const MethodReply ack = Call("ackElevatedProcesses", CodecList{"windows-token-1000-1"});
  EXPECT_TRUE(ack.isSuccess());
  EXPECT_TRUE(ack.value.isNull());
  EXPECT_EQ(plugin_.watcher(), nullptr);
  EXPECT_TRUE(processes_.hookedEvents.empty());

  const MethodReply read = Call("readElevatedProcesses");
  ASSERT_NE(plugin_.watcher(), nullptr);
  EXPECT_EQ(processes_.hookedEvents.size(), 2u) << "capturing starts with the first read";
  const ElevatedProcessWatcher* watcher = plugin_.watcher();
  Call("readElevatedProcesses");
  EXPECT_EQ(plugin_.watcher(), watcher) << "one watcher for the plug-in's life";
  EXPECT_EQ(processes_.hookedEvents.size(), 2u);
}

TEST_F(PluginTest, ReadElevatedProcessesEncodesTheSnapshot) {
  auto& p = processes_.Add(4000000000u, u"C:\\Narz\u0119dzia\\admin.exe");
  const MethodReply first = Call("readElevatedProcesses", CodecMap{{"ignored", true}});
  Show(4000000000u);
  const MethodReply reply = Call("readElevatedProcesses");
  ASSERT_TRUE(first.isSuccess() && reply.isSuccess());
  const CodecValue entry = CodecMap{
      {"identity", "windows-token-4000000000-" + std::to_string(p.created)},
      {"path", "C:\\Narz\xC4\x99" "dzia\\admin.exe"},
      {"startedAt", "2026-02-01T09:05:07.045Z"},
      {"pid", CodecValue::int64(4000000000ll)},
  };
  const CodecValue expected = CodecMap{{"available", true},
                                       {"running", CodecList{entry}},
                                       {"captured", CodecList{entry}},
                                       {"overflow", CodecValue::int64(0)}};
  EXPECT_EQ(reply.value, expected);
  EXPECT_EQ(first.value.find("captured")->asList().size(), 0u);
}

TEST_F(PluginTest, AcknowledgeTakesOnlyTheTextsOfAList) {
  processes_.Add(1000, u"C:\\a.exe");
  processes_.Add(1001, u"C:\\b.exe");
  processes_.Add(1002, u"C:\\c.exe");
  Call("readElevatedProcesses");
  for (std::uint32_t pid : {1000u, 1001u, 1002u}) Show(pid);
  auto identity = [&](std::uint32_t pid) {
    return ProcessIdentity(pid, processes_.processes[pid].created);
  };
  struct Case {
    const char* what;
    CodecValue arguments;
    std::size_t remaining;
  } cases[] = {
      {"not a list", CodecMap{{"identities", CodecList{identity(1000)}}}, 3},
      {"a bare text", CodecValue(identity(1000)), 3},
      {"null", CodecValue(), 3},
      {"an empty list", CodecList{}, 3},
      {"mixed types", CodecList{1000, identity(1000), nullptr, CodecList{identity(1001)},
                                CodecValue::int64(1001), identity(1002)},
       1},
  };
  for (const auto& c : cases) {
    const MethodReply reply = Call("ackElevatedProcesses", c.arguments);
    EXPECT_TRUE(reply.isSuccess() && reply.value.isNull()) << c.what;
    const auto captured = Call("readElevatedProcesses").value.find("captured")->asList();
    EXPECT_EQ(captured.size(), c.remaining) << c.what;
  }
  const auto captured = Call("readElevatedProcesses").value.find("captured")->asList();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].find("pid")->asInt64(), 1001);
}

TEST_F(PluginTest, OverflowTravelsAsSixtyFourBits) {
  for (std::uint32_t pid = 10000; pid < 10000 + kCapturedLimit + 1; ++pid) {
    processes_.unlisted[pid] = {.parent = 300, .image = u"C:\\many.exe"};
  }
  Call("readElevatedProcesses");
  for (std::uint32_t pid = 10000; pid < 10000 + kCapturedLimit + 1; ++pid) Show(pid);
  const MethodReply reply = Call("readElevatedProcesses");
  EXPECT_EQ(*reply.value.find("overflow"), CodecValue::int64(1));
  EXPECT_EQ(reply.value.find("captured")->asList().size(), kCapturedLimit);
}

TEST(EncodeEntries, KeepsOrderAndPidBits) {
  const std::vector<ElevatedProcessEntry> entries = {
      {"windows-token-10-5", "C:\\a.exe", "2026-01-01T00:00:00.000Z", 10},
      {"windows-token-4294967295-5", "", "2026-01-01T00:00:00.000Z", 4294967295u},
  };
  const CodecList list = EncodeEntries(entries);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(*list[0].find("identity"), CodecValue("windows-token-10-5"));
  EXPECT_EQ(*list[1].find("pid"), CodecValue::int64(4294967295ll));
  EXPECT_EQ(*list[1].find("path"), CodecValue(""));
  EXPECT_TRUE(EncodeEntries({}).empty());
}

// Registered on an engine, the plug-in answers over the channel and goes
// with the engine, taking its hooks with it.
TEST(CapacityChannel, AnswersOverTheChannelAndShutsDownWithTheEngine) {
  FakeCapacitySystem system;
  FakeProcessApi processes;
  processes.Add(1000, u"C:\\admin.exe");
  {
    quorvel::engine::HeadlessEngine headless;
    quorvel::engine::Engine engine = headless.engine();
    RegisterCapacityChannel(engine.pluginRegistrar("QuorvelCapacityPluginCApi"), system,
                            processes);
    quorvel::engine::MethodChannel channel(engine.messenger(), kCapacityChannel);
    std::vector<MethodReply> replies;
    auto collect = [&](MethodReply r) { replies.push_back(std::move(r)); };
    channel.invokeMethod("readCapacity", CodecMap{{"includeStorage", false}}, collect);
    channel.invokeMethod("readElevatedProcesses", {}, collect);
    channel.invokeMethod("nope", {}, collect);
    for (int i = 0; i < 100 && replies.size() < 3; ++i) engine.pumpTasks(50);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_TRUE(replies[0].value.find("memoryBytes"));
    EXPECT_EQ(replies[1].value.find("running")->asList().size(), 1u);
    EXPECT_TRUE(replies[2].isNotImplemented());
    EXPECT_EQ(processes.liveHooks.size(), 2u);
  }
  EXPECT_TRUE(processes.liveHooks.empty()) << "the watcher unhooks at engine shutdown";
}

}  // namespace
}  // namespace quorvel_capacity
