/*
 * Tests the file functions against a real temporary directory, one for each test. They cover
 * listing, exact bytes, replacement while another thread reads, stamps that tell versions of a
 * file apart, and which failures throw rather than give an empty result.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "platform/testing/temp_dir.h"

namespace quorvel {
namespace {

TEST(Files, NamesInListEveryEntryAndNothingForAMissingDirectory) {
  testing::TempDir dir;
  writeFileFlushed(dir.file("a"), "");
  // A name outside ASCII shows that names come back from a listing with the same bytes as they
  // were given.
  writeFileFlushed(dir.file("zażółć.tmp"), "");
  createDirectories(dir.file("sub"));
  std::vector<std::string> names = fileNamesIn(dir.path());
  // The listing has no set order, so it is sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "sub", "zażółć.tmp"}));
  EXPECT_TRUE(fileNamesIn(dir.file("missing")).empty());
}

TEST(Files, MissingFileReadsAsNothing) {
  testing::TempDir dir;
  EXPECT_FALSE(readFileIfExists(dir.file("absent")).has_value());
  EXPECT_FALSE(readFileIfExists(dir.file("no/such/folder/file")).has_value());
}

TEST(Files, WriteThenReadGivesTheSameBytes) {
  testing::TempDir dir;
  static const char raw[] = "a\0b\r\n\xff\xfe za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87";
  // The length is given because the data has a zero byte after "a", where a C string would end;
  // minus 1 drops the literal's own terminator.
  const std::string bytes(raw, sizeof raw - 1);
  writeFileFlushed(dir.file("f"), bytes);
  EXPECT_EQ(readFileIfExists(dir.file("f")), bytes);
  writeFileFlushed(dir.file("f"), "short");  // truncates
  EXPECT_EQ(readFileIfExists(dir.file("f")), "short");
}

TEST(Files, ReplacingLeavesOnlyTheNewFile) {
  testing::TempDir dir;
  writeFileFlushed(dir.file("target"), "old content that is longer");
  writeFileReplacing(dir.file("target"), dir.file("target.tmp"), "new");
  EXPECT_EQ(readFileIfExists(dir.file("target")), "new");
  EXPECT_FALSE(fileExists(dir.file("target.tmp")));
}

TEST(Files, ReadersSeeEitherTheOldOrTheNewWholeFile) {
  testing::TempDir dir;
  // The two contents differ in both letter and length, so a cut or mixed read equals neither.
  const std::string a(4000, 'a'), b(9000, 'b');
  writeFileFlushed(dir.file("target"), a);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      const auto text = readFileIfExists(dir.file("target"));
      // A missing file counts as torn too: the target must exist at each moment of the
      // replacement.
      if (!text || (*text != a && *text != b)) ++torn;
      ++reads;
    }
  });
  for (int i = 0; i < 30; ++i) {
    // Starts with b, as the file holds a, so each round changes the content.
    writeFileReplacing(dir.file("target"), dir.file("target.tmp"), i % 2 ? a : b);
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  // Without a single read, the zero in torn would prove nothing.
  EXPECT_GT(reads, 0);
}

// The stamp tells a file replaced by rename apart even when its bytes and its
// write time are the same as before; reading gives the same stamp.
TEST(Files, StampNamesTheVersionOfTheFile) {
  testing::TempDir dir;
  const std::string path = dir.file("state.json");
  EXPECT_FALSE(fileStamp(path).has_value());
  writeFileFlushed(path, "{\"a\":1}");
  const auto when = std::filesystem::last_write_time(std::filesystem::path(path));
  const std::optional<FileStamp> first = fileStamp(path);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(fileStamp(path), first);
  std::optional<FileStamp> read;
  // The stamp filled in while reading must equal the one asked for by path, or a caller comparing
  // them would see a change that never happened.
  readFileIfExists(path, &read);
  EXPECT_EQ(read, first);

  writeFileFlushed(dir.file("state.json.tmp"), "{\"a\":1}");
  // With the same 7 bytes and the old write time, the file's number is what remains to tell the
  // two apart.
  std::filesystem::last_write_time(std::filesystem::path(dir.file("state.json.tmp")), when);
  replaceFile(dir.file("state.json.tmp"), path);
  const std::optional<FileStamp> replaced = fileStamp(path);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->size, first->size);
  EXPECT_NE(replaced, first) << "a file renamed over the old one kept its stamp";

  // Written in place rather than renamed, so the file may keep its number; the size going from 7
  // to 8 bytes changes the stamp.
  writeFileFlushed(path, "{\"a\":22}");
  EXPECT_NE(fileStamp(path), replaced);
}

TEST(Files, FailuresAreFileSystemFailures) {
  testing::TempDir dir;
  writeFileFlushed(dir.file("plain"), "x");
  EXPECT_THROW(writeFileFlushed(dir.file("missing/f"), "x"), FileSystemFailure);
  EXPECT_THROW(replaceFile(dir.file("absent"), dir.file("target")), FileSystemFailure);
  // A plain file in the way is a failure, whether it is the last part of the path or a parent.
  EXPECT_THROW(createDirectories(dir.file("plain")), FileSystemFailure);
  EXPECT_THROW(createDirectories(dir.file("plain/below")), FileSystemFailure);
  // On POSIX the directory can be opened, and it is the read that fails.
  EXPECT_THROW(readFileIfExists(dir.path()), FileSystemFailure);  // a directory
}

TEST(Files, CreateDirectoriesMakesParentsAndAcceptsExisting) {
  testing::TempDir dir;
  createDirectories(dir.file("a/b/c"));
  // The second call finds each part already there and must not throw.
  createDirectories(dir.file("a/b/c"));
  writeFileFlushed(dir.file("a/b/c/f"), "x");
  EXPECT_TRUE(fileExists(dir.file("a/b/c/f")));
}

TEST(Files, RemoveFileIgnoresAbsentFiles) {
  testing::TempDir dir;
  writeFileFlushed(dir.file("f"), "x");
  removeFile(dir.file("f"));
  EXPECT_FALSE(fileExists(dir.file("f")));
  EXPECT_NO_THROW(removeFile(dir.file("f")));
}

}  // namespace
}  // namespace quorvel
