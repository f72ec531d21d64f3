#include "agent/config_record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/errors.h"
#include "common/testing/hostile_json.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace quorvel {
namespace {

TEST(ConfigurationRecord, NoRecordReadsAsNothing) {
  MemorySecureStore store;
  EXPECT_FALSE(readConfigurationRecord(store).has_value());
}

TEST(ConfigurationRecord, WrittenWholeAsCompactTextWithUnknownKeysKept) {
  MemorySecureStore store;
  const Json record = Json::parse(R"({"server":"https://a.example","token":"a.b.c.d",
      "enabled":true,"registrationId":"app-1-2","future":{"nested":[1,2.5,null]},
      "pending":{"schemaVersion":1}})");
  writeConfigurationRecord(store, record);
  EXPECT_EQ(store.read("device-sync"), encodeJson(record));
  EXPECT_EQ(store.read("device-sync")->find(' '), std::string::npos);
  const auto read = readConfigurationRecord(store);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, record);
  EXPECT_EQ(encodeJson(*read), encodeJson(record));  // and in the same order
}

TEST(ConfigurationRecord, StoredTextThatIsNotAnObjectFailsTheRead) {
  const struct {
    std::string stored;
    bool formatFailure;  // else a type failure
  } cases[] = {
      {"", true}, {"{\"server\":", true}, {"not json", true},
      {"{\"pending\":" + testing::nestedArrays(testing::kHostileDepth) + "}", true},
      {std::string("{\"enabled\":true,\"n\":") + testing::kHugeNumber + "}", true},
      {"[]", false}, {"\"text\"", false}, {"null", false}, {"42", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.substr(0, 40));
    MemorySecureStore store;
    store.write("device-sync", c.stored);
    if (c.formatFailure) {
      EXPECT_THROW(readConfigurationRecord(store), FormatFailure);
    } else {
      EXPECT_THROW(readConfigurationRecord(store), TypeFailure);
    }
    // Deleting is not affected by what is stored.
    deleteConfigurationRecord(store);
    EXPECT_FALSE(readConfigurationRecord(store).has_value());
  }
}

TEST(ConfigurationRecord, OnlyObjectsAreWritten) {
  MemorySecureStore store;
  EXPECT_THROW(writeConfigurationRecord(store, Json::array()), TypeFailure);
  EXPECT_FALSE(store.read("device-sync").has_value());
}

TEST(ConfigurationRecord, DeletingAnAbsentRecordIsNoFailure) {
  MemorySecureStore store;
  EXPECT_NO_THROW(deleteConfigurationRecord(store));
  writeConfigurationRecord(store, Json{{"enabled", false}});
  deleteConfigurationRecord(store);
  EXPECT_FALSE(readConfigurationRecord(store).has_value());
}

TEST(LockFiles, LieInTheDirectoryAndAreEmpty) {
  testing::TempDir dir;
  {
    FileLock agent = tryLockAgent(dir.path());
    FileLock sync = lockSync(dir.path());  // agent.lock held while sync.lock is taken
    EXPECT_TRUE(agent.held() && sync.held());
  }
  EXPECT_EQ(readFileIfExists(dir.file("agent.lock")), "");
  EXPECT_EQ(readFileIfExists(dir.file("sync.lock")), "");
}

TEST(LockFiles, ASecondAgentInTheSameProcessFailsAtOnce) {
  testing::TempDir dir;
  FileLock first = tryLockAgent(dir.path());
  EXPECT_THROW(tryLockAgent(dir.path()), FileSystemFailure);
  first.release();
  EXPECT_NO_THROW(tryLockAgent(dir.path()));
}

TEST(LockFiles, TwoSynchronisationsOfOneProcessRunOneAfterTheOther) {
  testing::TempDir dir;
  std::atomic<int> inside{0}, most{0};
  auto run = [&] {
    FileLock lock = lockSync(dir.path());
    most = std::max(most.load(), ++inside);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    --inside;
  };
  std::thread a(run), b(run), c(run);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(most, 1);
}

TEST(LockFiles, AMissingDirectoryFailsBeforeAnythingChanges) {
  testing::TempDir dir;
  EXPECT_THROW(lockSync(dir.file("missing")), FileSystemFailure);
  EXPECT_THROW(tryLockAgent(dir.file("missing")), FileSystemFailure);
}

}  // namespace
}  // namespace quorvel
