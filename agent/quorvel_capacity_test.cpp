/*
 * Checks the client against a fake channel that records calls as pairs of method and argument and
 * gives scripted answers. The tests pin the arguments sent, the shape check on replies and the way
 * exceptions pass through the client. The last test leaves the fake aside and uses the channel
 * from engineCapacityChannel.
 */
#include "agent/quorvel_capacity.h"

#include <gtest/gtest.h>

#include "agent/testing/quorvel_capacity_fake.h"
#include "common/errors.h"

namespace quorvel {
namespace {

using testing::FakeCapacityChannel;

TEST(QuorvelCapacity, ReadAsksForStorageAndGivesTheMap) {
  FakeCapacityChannel channel;
  channel.reply("readCapacity", Json{{"memoryBytes", 8}});
  QuorvelCapacity client(channel);
  EXPECT_EQ(client.read(), Json({{"memoryBytes", 8}}));
  ASSERT_EQ(channel.calls.size(), 1u);
  EXPECT_EQ(channel.calls[0].first, "readCapacity");
  EXPECT_EQ(channel.calls[0].second, Json({{"includeStorage", true}}));
}

TEST(QuorvelCapacity, ANullReplyIsAnEmptyMapAndOtherValuesAreTypeFailures) {
  for (const char* method : {"readCapacity", "readElevatedProcesses"}) {
    FakeCapacityChannel channel;
    QuorvelCapacity client(channel);
    auto call = [&] {
      return std::string(method) == "readCapacity" ? client.read()
                                                   : client.readElevatedProcesses();
    };
    channel.reply(method, nullptr);
    EXPECT_EQ(call(), Json::object()) << method;
    // One value of each JSON kind other than null and map; each new reply replaces the one
    // scripted before it.
    for (const Json& bad : {Json::array({1}), Json("text"), Json(3), Json(true), Json(1.5)}) {
      channel.reply(method, bad);
      EXPECT_THROW(call(), TypeFailure) << method << " " << bad.dump();
    }
  }
}

TEST(QuorvelCapacity, ReadElevatedProcessesSendsNoArgument) {
  FakeCapacityChannel channel;
  const Json snapshot = {{"available", true},
                         {"running", Json::array()},
                         {"captured", Json::array()},
                         {"overflow", 0}};
  channel.reply("readElevatedProcesses", snapshot);
  QuorvelCapacity client(channel);
  EXPECT_EQ(client.readElevatedProcesses(), snapshot);
  EXPECT_TRUE(channel.calls.at(0).second.is_null());
}

TEST(QuorvelCapacity, AckSendsTheIdentitiesEvenWhenThereAreNoneAndDropsTheReply) {
  FakeCapacityChannel channel;
  channel.reply("ackElevatedProcesses", Json("ignored"));
  QuorvelCapacity client(channel);
  client.ackElevatedProcesses({"windows-token-4-1", "windows-token-9-2"});
  client.ackElevatedProcesses({});
  ASSERT_EQ(channel.calls.size(), 2u);
  // Two plain strings in braces form a JSON array, not a key with its value.
  EXPECT_EQ(channel.calls[0].second, Json({"windows-token-4-1", "windows-token-9-2"}));
  EXPECT_EQ(channel.calls[1].second, Json::array());
}

TEST(QuorvelCapacity, ErrorRepliesAndAMissingPluginReachTheCaller) {
  FakeCapacityChannel channel;
  QuorvelCapacity client(channel);
  // No answer is scripted yet, and the fake then throws MissingPlugin, as the interface asks of a
  // channel without a handler.
  EXPECT_THROW(client.read(), MissingPlugin);
  EXPECT_THROW(client.readElevatedProcesses(), MissingPlugin);
  EXPECT_THROW(client.ackElevatedProcesses({"x"}), MissingPlugin);
  for (const char* m : {"readCapacity", "readElevatedProcesses", "ackElevatedProcesses"}) {
    // The body only throws, so without the explicit return type the lambda would be deduced as
    // returning void.
    channel.answer(m, [](const Json&) -> Json { throw ChannelError("E", "broken", Json(1)); });
  }
  EXPECT_THROW(client.read(), ChannelError);
  EXPECT_THROW(client.readElevatedProcesses(), ChannelError);
  EXPECT_THROW(client.ackElevatedProcesses({"x"}), ChannelError);
}

TEST(QuorvelCapacity, WithoutARunningEngineNothingAnswers) {
  // No engine is set here, so the factory must still give a channel, and only the call on it
  // throws.
  auto channel = engineCapacityChannel();
  EXPECT_THROW(channel->invokeMethod("readCapacity", Json{{"includeStorage", true}}),
               MissingPlugin);
}

}  // namespace
}  // namespace quorvel
