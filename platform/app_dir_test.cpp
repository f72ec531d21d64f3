#include "platform/app_dir.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/child_process.h"

namespace quorvel {
namespace {

class AppDir : public ::testing::Test {
 protected:
  void TearDown() override {
    setApplicationSupportDirectoryForTesting(std::nullopt);
    setFallbackApplicationNames(std::nullopt);
  }
  testing::TempDir temp;
};

TEST_F(AppDir, GivenDirectoryIsCreatedWithItsParents) {
  const std::string dir = temp.file("Roaming/zz.quorvel/quorvel");
  setApplicationSupportDirectoryForTesting(dir);
  EXPECT_EQ(applicationSupportDirectory(), dir);
  writeFileFlushed(dir + "/probe", "x");
  EXPECT_TRUE(fileExists(dir + "/probe"));
}

TEST_F(AppDir, DirectoryThatCannotBeCreatedIsAFileSystemFailure) {
  writeFileFlushed(temp.file("plain"), "x");
  setApplicationSupportDirectoryForTesting(temp.file("plain/quorvel"));
  EXPECT_THROW(applicationSupportDirectory(), FileSystemFailure);
}

TEST_F(AppDir, WithoutNamesThePlatformNamesNoDirectory) {
  // Test executables carry no version resource.
  EXPECT_FALSE(executableApplicationNames().has_value());
  try {
    applicationSupportDirectory();
    FAIL() << "expected a failure";
  } catch (const FileSystemFailure&) {
    FAIL() << "must not look like a file-system failure";
  } catch (const Failure&) {
  }
}

#ifdef _WIN32
TEST_F(AppDir, RoamingAppDataWithTheExecutablesNames) {
  // The helper has a version resource (with names of its own, apart from
  // the product's); this process uses the same names as fallback, so both
  // must name one directory.
  setFallbackApplicationNames(ApplicationNames{"zz.quorvel-tests", "quorvel-helper"});
  const std::string mine = applicationSupportDirectory();
  EXPECT_NE(mine.find("\\zz.quorvel-tests\\quorvel-helper"), std::string::npos) << mine;

  testing::ChildProcess helper(testing::besideTestExecutable("secure_store_helper"),
                               {"dir", temp.file("dir.txt")});
  ASSERT_TRUE(helper.started());
  ASSERT_EQ(helper.wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(readFileIfExists(temp.file("dir.txt")), mine);
}
#endif

}  // namespace
}  // namespace quorvel
