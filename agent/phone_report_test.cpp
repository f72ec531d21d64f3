/*
 * Checks the capacity filter on literal JSON readings, then the path around it: a client on a fake
 * channel, and the process-wide reader redirected to one. Most filter cases sit in a single table
 * of reading and expected result; cutting names and limiting the list need generated data and have
 * tests of their own. The collect tests separate the failures that become an empty map from those
 * the caller must see.
 */
#include "agent/phone_report.h"

#include <gtest/gtest.h>

#include "agent/testing/quorvel_capacity_fake.h"
#include "common/errors.h"
#include "common/text.h"

namespace quorvel {
namespace {

using testing::FakeCapacityChannel;

std::string disk(const std::string& name, long long total, long long free) {
  return Json{{"name", name}, {"totalBytes", total}, {"freeBytes", free}}.dump();
}

TEST(NormalizeCapacity, KeepsOnlyValuesOfTheRightTypeAndRange) {
  const std::string c = disk("C:\\", 100, 40);
  // Many readings put a bad value beside a good one, to show that only the bad one goes. In "bad
  // disks dropped" the valid C: disk comes last, so the loop has to get past each bad entry,
  // including a plain string and a null.
  const struct {
    const char* what;
    std::string reading;
    std::string expected;
  } cases[] = {
      {"percent above 100", R"({"power":{"batteryPercent":101,"charging":true}})",
       R"({"power":{"charging":true}})"},
      {"power of wrong members only", R"({"power":{"batteryPercent":"50","charging":1,"powerSaving":null}})",
       R"({"power":{}})"},
      {"power members in their order",
       R"({"power":{"powerSaving":false,"charging":true,"batteryPercent":0}})",
       R"({"power":{"batteryPercent":0,"charging":true,"powerSaving":false}})"},
      {"percent 100 stays, a float does not", R"({"power":{"batteryPercent":100}})",
       R"({"power":{"batteryPercent":100}})"},
      {"float percent", R"({"power":{"batteryPercent":50.0}})", R"({"power":{}})"},
      {"negative percent", R"({"power":{"batteryPercent":-1}})", R"({"power":{}})"},
      {"power not a map", R"({"power":true})", R"({})"},
      {"no total memory", R"({"memoryBytes":0,"freeMemoryBytes":5})", R"({})"},
      {"free above total", R"({"memoryBytes":8,"freeMemoryBytes":9})", R"({"memoryBytes":8})"},
      {"free equal to total", R"({"memoryBytes":8,"freeMemoryBytes":8})",
       R"({"memoryBytes":8,"freeMemoryBytes":8})"},
      {"free without total", R"({"freeMemoryBytes":8})", R"({})"},
      {"negative free", R"({"memoryBytes":8,"freeMemoryBytes":-1})", R"({"memoryBytes":8})"},
      {"float total", R"({"memoryBytes":8.0,"freeMemoryBytes":1})", R"({})"},
      {"bool total", R"({"memoryBytes":true})", R"({})"},
      {"total beyond 64-bit", R"({"memoryBytes":18446744073709551615})", R"({})"},
      {"64-bit total", R"({"memoryBytes":17179869184,"freeMemoryBytes":4294967296})",
       R"({"memoryBytes":17179869184,"freeMemoryBytes":4294967296})"},
      {"full disk stays", "{\"disks\":[" + disk("C:\\", 100, 100) + "]}",
       "{\"disks\":[" + disk("C:\\", 100, 100) + "]}"},
      {"bad disks dropped",
       "{\"disks\":[" + disk("A:\\", 0, 0) + "," + disk("B:\\", 10, -1) + "," + disk("", 10, 1) +
           R"(,{"name":"D:\\","totalBytes":10.0,"freeBytes":1},{"name":7,"totalBytes":10,"freeBytes":1},)"
           R"({"name":"E:\\","totalBytes":10},"F:\\",null,)" +
           disk("G:\\", 10, 11) + "," + c + "]}",
       "{\"disks\":[" + c + "]}"},
      {"extra disk members dropped",
       R"({"disks":[{"freeBytes":40,"label":"x","name":"C:\\","totalBytes":100}]})",
       "{\"disks\":[" + c + "]}"},
      {"empty disks hide the system drive", R"({"disks":[],"systemDrive":"C:\\"})", R"({})"},
      {"disks not a list", R"({"disks":{"name":"C:\\"},"systemDrive":"C:\\"})", R"({})"},
      {"system drive of another case", "{\"disks\":[" + c + R"(],"systemDrive":"c:\\"})",
       "{\"disks\":[" + c + "]}"},
      {"system drive not text", "{\"disks\":[" + c + R"(],"systemDrive":1})",
       "{\"disks\":[" + c + "]}"},
      {"system drive of no valid disk",
       "{\"disks\":[" + c + "," + disk("D:\\", 0, 0) + R"(],"systemDrive":"D:\\"})",
       "{\"disks\":[" + c + "]}"},
      {"everything, in the result's order",
       "{\"systemDrive\":\"C:\\\\\",\"disks\":[" + c +
           R"(],"freeMemoryBytes":1,"memoryBytes":2,"power":{"charging":false},"other":1})",
       R"({"power":{"charging":false},"memoryBytes":2,"freeMemoryBytes":1,"disks":[)" + c +
           R"(],"systemDrive":"C:\\"})"},
      {"not a map", "null", "{}"},
  };
  for (const auto& t : cases) {
    const Json reading = Json::parse(t.reading);
    // A copy to prove that the reading is not altered.
    const Json before = reading;
    // The expected text is parsed and dumped again, so its spacing does not matter, but the order
    // of the members does.
    EXPECT_EQ(normalizeCapacity(reading).dump(), Json::parse(t.expected).dump()) << t.what;
    EXPECT_EQ(reading, before) << t.what;
  }
}

TEST(NormalizeCapacity, CutsDiskNamesTo150UnitsWithoutSplittingASurrogatePair) {
  const std::string long151(151, 'n');
  // 149 units, then a pair that would end at 151.
  const std::string pairAtTheEdge = std::string(149, 'p') + "\xF0\x9F\x92\xBE" + "x";
  // The system drive has 150 n's while the first disk is sent with 151: they match only once the
  // name is cut.
  const Json reading = {{"disks", Json::array({{{"name", long151}, {"totalBytes", 9}, {"freeBytes", 1}},
                                               {{"name", pairAtTheEdge}, {"totalBytes", 9}, {"freeBytes", 1}}})},
                        {"systemDrive", std::string(150, 'n')}};
  const Json out = normalizeCapacity(reading);
  EXPECT_EQ(out["disks"][0]["name"], std::string(150, 'n'));
  EXPECT_EQ(out["disks"][1]["name"], std::string(149, 'p'));
  EXPECT_TRUE(isValidUtf8(out["disks"][1]["name"].get<std::string>()));
  // The system drive is matched after the cut.
  EXPECT_EQ(out["systemDrive"], std::string(150, 'n'));
}

TEST(NormalizeCapacity, KeepsTheFirst100DisksAndASystemDriveBeyondThem) {
  Json disks = Json::array();
  // Names run from D0 to D119. The first 100 end at D99, so D110 is a valid disk that is cut from
  // the list and yet stays as the system drive.
  for (int i = 0; i < 120; ++i) {
    disks.push_back({{"name", "D" + std::to_string(i)}, {"totalBytes", 10}, {"freeBytes", 5}});
  }
  const Json out = normalizeCapacity({{"disks", disks}, {"systemDrive", "D110"}});
  // ASSERT, because the next line indexes element 99.
  ASSERT_EQ(out["disks"].size(), 100u);
  EXPECT_EQ(out["disks"][99]["name"], "D99");
  EXPECT_EQ(out["systemDrive"], "D110");
}

TEST(CollectCapacity, AnErrorReplyOrAMissingPluginGiveAnEmptyMap) {
  FakeCapacityChannel channel;
  QuorvelCapacity client(channel);
  EXPECT_EQ(collectCapacity(client), Json::object());  // nothing answers
  channel.answer("readCapacity", [](const Json&) -> Json { throw ChannelError("x", "y"); });
  EXPECT_EQ(collectCapacity(client), Json::object());
  // A null reply is no failure and ends as an empty map too.
  channel.reply("readCapacity", nullptr);
  EXPECT_EQ(collectCapacity(client), Json::object());
  // 6 free of 5 is out of range, so only the total is left: the reply does pass through
  // normalizeCapacity.
  channel.reply("readCapacity", Json{{"memoryBytes", 5}, {"freeMemoryBytes", 6}});
  EXPECT_EQ(collectCapacity(client), Json({{"memoryBytes", 5}}));
}

TEST(CollectCapacity, OtherFailuresReachTheCaller) {
  FakeCapacityChannel channel;
  QuorvelCapacity client(channel);
  // normalizeCapacity would turn an array into an empty map, so this TypeFailure comes from the
  // client's read and must not be swallowed on the way.
  channel.reply("readCapacity", Json::array());
  EXPECT_THROW(collectCapacity(client), TypeFailure);
  channel.answer("readCapacity", [](const Json&) -> Json { throw FormatFailure("bad reply"); });
  EXPECT_THROW(collectCapacity(client), FormatFailure);
}

TEST(CapacityReader, IsOneInstanceThatTestsCanPointAtAFakeChannel) {
  // Same address, hence one instance; the fake below therefore reaches a reader that already
  // exists.
  EXPECT_EQ(&capacityReader(), &capacityReader());
  // Without an engine nothing answers: the report just lacks the readings.
  EXPECT_EQ(collectCapacity(), Json::object());
  FakeCapacityChannel channel;
  channel.reply("readCapacity", Json{{"memoryBytes", 3}});
  setCapacityChannelForTesting(&channel);
  EXPECT_EQ(collectCapacity(), Json({{"memoryBytes", 3}}));
  // Must come before `channel` goes out of scope: the reader lives on after this test and would
  // otherwise call a destroyed object.
  setCapacityChannelForTesting(nullptr);
  EXPECT_EQ(collectPhone(), Json::object());
}

}  // namespace
}  // namespace quorvel
