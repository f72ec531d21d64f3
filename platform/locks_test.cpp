#include "platform/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/errors.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/child_process.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

bool waitForFile(const std::string& path, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!fileExists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(FileLock, CreatesTheFileEmptyAndAgainAfterItWasDeleted) {
  testing::TempDir dir;
  const std::string path = dir.file("agent.lock");
  for (int round = 0; round < 2; ++round) {
    {
      FileLock lock = FileLock::acquire(path, LockWait::NonBlocking);
      EXPECT_TRUE(lock.held());
    }
    EXPECT_EQ(readFileIfExists(path), "");
    removeFile(path);
  }
}

TEST(FileLock, TwoOpensInOneProcessExcludeEachOther) {
  testing::TempDir dir;
  const std::string path = dir.file("sync.lock");
  FileLock first = FileLock::acquire(path, LockWait::NonBlocking);
  EXPECT_THROW(FileLock::acquire(path, LockWait::NonBlocking), FileSystemFailure);
  first.release();
  EXPECT_FALSE(first.held());
  EXPECT_TRUE(FileLock::acquire(path, LockWait::NonBlocking).held());
}

TEST(FileLock, BlockingWaitsForAHolderInTheSameProcess) {
  testing::TempDir dir;
  const std::string path = dir.file("sync.lock");
  FileLock first = FileLock::acquire(path, LockWait::Blocking);
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    FileLock second = FileLock::acquire(path, LockWait::Blocking);
    acquired = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(acquired);
  first.release();
  waiter.join();
  EXPECT_TRUE(acquired);
}

TEST(FileLock, MovingHandsTheLockOver) {
  testing::TempDir dir;
  const std::string path = dir.file("sync.lock");
  FileLock a = FileLock::acquire(path, LockWait::NonBlocking);
  FileLock b = std::move(a);
  EXPECT_FALSE(a.held());
  EXPECT_TRUE(b.held());
  EXPECT_THROW(FileLock::acquire(path, LockWait::NonBlocking), FileSystemFailure);
  b = FileLock();
  EXPECT_NO_THROW(FileLock::acquire(path, LockWait::NonBlocking));
}

TEST(FileLock, AnUnopenableFileFails) {
  testing::TempDir dir;
  EXPECT_THROW(FileLock::acquire(dir.file("missing/sync.lock"), LockWait::Blocking),
               FileSystemFailure);
}

// Two real processes: the helper holds the lock until told to release it.
class TwoProcessLock : public ::testing::Test {
 protected:
  std::string helper = testing::besideTestExecutable("locks_helper");
  testing::TempDir dir;
  std::string lockPath = dir.file("agent.lock");
};

TEST_F(TwoProcessLock, NonBlockingAttemptFailsAtOnceWhileAnotherProcessHolds) {
  testing::ChildProcess holder(helper, {lockPath, "block", dir.path()});
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(waitForFile(dir.file("locked")));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(FileLock::acquire(lockPath, LockWait::NonBlocking), FileSystemFailure);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

  writeFileFlushed(dir.file("release"), "");
  EXPECT_EQ(holder.wait(20s), 0);
  EXPECT_TRUE(FileLock::acquire(lockPath, LockWait::NonBlocking).held());
}

TEST_F(TwoProcessLock, OtherProcessFailsAtOnceWhileThisOneHolds) {
  FileLock lock = FileLock::acquire(lockPath, LockWait::NonBlocking);
  testing::ChildProcess second(helper, {lockPath, "try", dir.path()});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait(20s), 3);
  EXPECT_FALSE(fileExists(dir.file("locked")));
}

TEST_F(TwoProcessLock, BlockingWaitsForTheOtherProcessAndProceeds) {
  const std::string syncLock = dir.file("sync.lock");
  testing::ChildProcess holder(helper, {syncLock, "block", dir.path()});
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(waitForFile(dir.file("locked")));

  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    FileLock lock = FileLock::acquire(syncLock, LockWait::Blocking);
    acquired = true;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(acquired);
  writeFileFlushed(dir.file("release"), "");
  waiter.join();
  EXPECT_TRUE(acquired);
  EXPECT_EQ(holder.wait(20s), 0);
}

TEST_F(TwoProcessLock, OtherProcessWaitsForThisOneAndProceeds) {
  const std::string syncLock = dir.file("sync.lock");
  FileLock lock = FileLock::acquire(syncLock, LockWait::Blocking);
  testing::ChildProcess waiter(helper, {syncLock, "block", dir.path()});
  ASSERT_TRUE(waiter.started());
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(fileExists(dir.file("locked")));
  lock.release();
  EXPECT_TRUE(waitForFile(dir.file("locked")));
  writeFileFlushed(dir.file("release"), "");
  EXPECT_EQ(waiter.wait(20s), 0);
}

}  // namespace
}  // namespace quorvel
