/*
 * Runs one shared read, write and delete sequence against the memory store and the file store,
 * then pins down what the file store adds: clearing leftover temporary files, reusing values while
 * the file is unchanged, refusing damaged files and following a changing directory. Those tests
 * use a reversible fake protector; on Windows further tests use DPAPI and a helper process working
 * on the same store. Each store object keeps its own values, so a read through a fresh object
 * shows what really reached the file.
 */
#include "platform/secure_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "common/errors.h"
#include "platform/app_dir.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/child_process.h"

namespace quorvel {
namespace {

// Reversible, detectably not the plain text, and refuses what it did not seal.
class FakeProtector final : public Protector {
 public:
  // The counter belongs to the test and must outlive the protector; null means no counting.
  explicit FakeProtector(int* unprotects = nullptr) : unprotects_(unprotects) {}
  std::string protect(std::string_view plain) override {
    std::string out = "sealed:";
    // XOR with the same byte undoes itself: the letter v, 0x76, becomes 0x2c here and 0x76 again
    // in unprotect.
    for (char c : plain) out += static_cast<char>(c ^ 0x5a);
    return out;
  }
  std::string unprotect(std::string_view sealed) override {
    if (unprotects_) ++*unprotects_;
    if (sealed.substr(0, 7) != "sealed:") throw FileSystemFailure("cannot decrypt", "fake", 13);
    std::string out;
    for (char c : sealed.substr(7)) out += static_cast<char>(c ^ 0x5a);
    return out;
  }

 private:
  int* unprotects_;
};

// Needs a store without these keys. It ends with "other" still stored, so a file store still has
// its file afterwards.
void exerciseStore(SecureStore& store) {
  EXPECT_FALSE(store.read("device-sync").has_value());
  EXPECT_NO_THROW(store.remove("device-sync"));  // absent: no failure
  store.write("device-sync", R"({"server":"https://a.example","enabled":true})");
  store.write("other", "zażółć");
  EXPECT_EQ(store.read("device-sync"), R"({"server":"https://a.example","enabled":true})");
  store.write("device-sync", "{}");
  EXPECT_EQ(store.read("device-sync"), "{}");
  store.remove("device-sync");
  EXPECT_FALSE(store.read("device-sync").has_value());
  EXPECT_EQ(store.read("other"), "zażółć");
}

TEST(MemorySecureStore, ReadWriteDelete) {
  MemorySecureStore store;
  exerciseStore(store);
}

class FileStore : public ::testing::Test {
 protected:
  // Each call gives a new object with nothing kept, so its first read goes to the file. The
  // directory callback refers to the fixture, which must outlive the store.
  std::unique_ptr<FileSecureStore> open() {
    return std::make_unique<FileSecureStore>([this] { return dir.path(); },
                                             std::make_unique<FakeProtector>());
  }
  std::string storeFile() const { return dir.file(std::string(FileSecureStore::kFileName)); }
  testing::TempDir dir;
};

TEST_F(FileStore, ReadWriteDeleteAndNoTemporaryFilesLeft) {
  auto store = open();
  exerciseStore(*store);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  // The one file is the store itself; a temporary file left by any of the writes would raise the
  // count.
  EXPECT_EQ(files, 1);
}

TEST_F(FileStore, AWriteRemovesTheTemporaryFilesOfWritersThatHaveEnded) {
  testing::ChildProcess ended(testing::besideTestExecutable("locks_helper"), {});
  ASSERT_TRUE(ended.started());
  ASSERT_TRUE(ended.wait(std::chrono::seconds(30)));
  const std::string gone = std::to_string(ended.id());
#ifdef _WIN32
  const std::string running = std::to_string(GetCurrentProcessId());
#else
  const std::string running = std::to_string(getpid());
#endif
  const std::string file(FileSecureStore::kFileName);
  // Among the names that stay, "..1.tmp" has an empty process id, and ".tmp" alone leaves "tmp",
  // which is shorter than the suffix looked for.
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {file + "." + gone + ".0.tmp", true},
      {file + "." + gone + ".17.tmp", true},
      {file + "." + running + ".99.tmp", false},  // its writer still runs
      {file + "." + gone + ".tmp", false},
      {file + "." + gone + ".1.tmp.bak", false},
      {file + "." + gone + ".x.tmp", false},
      {file + ".tmp", false},
      {file + "..1.tmp", false},
      {"other.dat." + gone + ".0.tmp", false},
      {"monitoring.json.tmp", false},
  };
  for (const auto& c : cases) writeFileFlushed(dir.file(c.name), "left over");

  auto store = open();
  EXPECT_FALSE(store->read("k"));
  for (const auto& c : cases) EXPECT_TRUE(fileExists(dir.file(c.name))) << "a read removes nothing";
  store->write("k", "v");
  for (const auto& c : cases) EXPECT_EQ(fileExists(dir.file(c.name)), !c.removed) << c.name;
  EXPECT_EQ(store->read("k"), "v");
}

TEST_F(FileStore, ValuesSurviveANewInstanceAndAreNotInTheClear) {
  open()->write("device-sync", R"({"token":"secret-token-value"})");
  EXPECT_EQ(open()->read("device-sync"), R"({"token":"secret-token-value"})");
  const auto bytes = readFileIfExists(storeFile());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->find("secret-token-value"), std::string::npos);
  EXPECT_EQ(bytes->find("device-sync"), std::string::npos);
}

TEST_F(FileStore, AnUnchangedFileIsNotDecryptedAgainAndAReplacedOneIs) {
  int unprotects = 0;
  FileSecureStore reader([this] { return dir.path(); },
                         std::make_unique<FakeProtector>(&unprotects));
  open()->write("device-sync", "first");
  EXPECT_EQ(reader.read("device-sync"), "first");
  EXPECT_EQ(reader.read("device-sync"), "first");
  EXPECT_EQ(reader.read("other"), std::nullopt);
  // Three reads, one unprotect: the lookup of an absent key is also answered from the kept values.
  EXPECT_EQ(unprotects, 1);
  // "first" and "again" are equally long, so the stamp has to tell the versions apart by more than
  // size.
  open()->write("device-sync", "again");  // another writer replaces the file
  EXPECT_EQ(reader.read("device-sync"), "again");
  EXPECT_EQ(unprotects, 2);
  // The load inside this write still finds the stamp of the last read, and save keeps what it
  // wrote, so the count stays 2.
  reader.write("device-sync", "own");  // its own write needs no decryption to read back
  EXPECT_EQ(reader.read("device-sync"), "own");
  EXPECT_EQ(unprotects, 2);
  EXPECT_EQ(open()->read("device-sync"), "own");
}

TEST_F(FileStore, AFileThatCannotBeDecryptedFailsEveryOperation) {
  open()->write("device-sync", "{}");
  // The right header gets these bytes past the format check, so it is the protector that refuses
  // them.
  const std::string damaged = "QVSS1\nnot sealed at all";
  writeFileFlushed(storeFile(), damaged);
  auto store = open();
  EXPECT_THROW(store->read("device-sync"), FileSystemFailure);
  EXPECT_THROW(store->write("device-sync", "{}"), FileSystemFailure);
  EXPECT_THROW(store->remove("device-sync"), FileSystemFailure);
  EXPECT_EQ(readFileIfExists(storeFile()), damaged);  // never replaced
}

TEST_F(FileStore, AFileOfAnotherFormatFails) {
  // Two bytes, shorter than the header: refused as a foreign format before the protector is
  // called.
  writeFileFlushed(storeFile(), "{}");
  EXPECT_THROW(open()->read("device-sync"), FormatFailure);
}

TEST_F(FileStore, TheDirectoryIsAskedForOnEveryOperation) {
  testing::TempDir second;
  std::string current = dir.path();
  FileSecureStore store([&] { return current; }, std::make_unique<FakeProtector>());
  store.write("k", "first");
  current = second.path();
  // The kept values belong to the first path and must not be served for the second, where no file
  // exists.
  EXPECT_FALSE(store.read("k").has_value());
}

#ifdef _WIN32
TEST(DpapiProtector, RoundTripsAndRefusesDamagedData) {
  auto protector = currentUserProtector();
  const std::string plain = R"({"device-sync":"{\"token\":\"abc.def.ghi.jkl\"}"})";
  const std::string sealed = protector->protect(plain);
  EXPECT_EQ(sealed.find("abc.def.ghi.jkl"), std::string::npos);
  EXPECT_EQ(protector->unprotect(sealed), plain);
  std::string damaged = sealed;
  damaged[damaged.size() / 2] ^= 0x01;
  EXPECT_THROW(protector->unprotect(damaged), FileSystemFailure);
  EXPECT_THROW(protector->unprotect("garbage"), FileSystemFailure);
}

// The store as the application and another process of the user see it: in
// the application-support directory named by the version resource.
class DpapiStoreAcrossProcesses : public ::testing::Test {
 protected:
  // The names are set before the directory is asked for, and a file left by an interrupted run is
  // removed so that the test starts empty.
  void SetUp() override {
    setFallbackApplicationNames(ApplicationNames{"zz.quorvel-tests", "quorvel-helper"});
    directory = applicationSupportDirectory();
    removeFile(directory + "/" + std::string(FileSecureStore::kFileName));
  }
  void TearDown() override {
    // The directory is not a temporary one, so the file would otherwise stay after the test.
    removeFile(directory + "/" + std::string(FileSecureStore::kFileName));
    setFallbackApplicationNames(std::nullopt);
  }
  // Gives the helper's exit code, or a negative number that no expectation here uses: -1 when it
  // did not start, -2 when no code came within 30 seconds.
  int helper(const std::vector<std::string>& args) {
    testing::ChildProcess child(testing::besideTestExecutable("secure_store_helper"), args);
    if (!child.started()) return -1;
    return child.wait(std::chrono::seconds(30)).value_or(-2);
  }
  std::string directory;
  testing::TempDir temp;
};

TEST_F(DpapiStoreAcrossProcesses, WriteReadBackDeleteReadNone) {
  const std::string value = R"({"server":"https://a.example","token":"tok.en.va.lue"})";
  FileSecureStore store(applicationSupportDirectory, currentUserProtector());
  store.write("device-sync", value);

  const auto bytes = readFileIfExists(directory + "/" + std::string(FileSecureStore::kFileName));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->find("tok.en.va.lue"), std::string::npos);
  EXPECT_EQ(bytes->find("a.example"), std::string::npos);
  EXPECT_EQ(bytes->find("device-sync"), std::string::npos);

  ASSERT_EQ(helper({"read", "device-sync", temp.file("value")}), 0);
  EXPECT_EQ(readFileIfExists(temp.file("value")), value);

  ASSERT_EQ(helper({"delete", "device-sync"}), 0);
  // This object kept the values of its own write; the helper's change to the file must make it
  // read again.
  EXPECT_FALSE(store.read("device-sync").has_value());
  // An absent key has its own exit code, 4, apart from the 2 expected for a file that cannot be
  // decrypted.
  EXPECT_EQ(helper({"read", "device-sync", temp.file("none")}), 4);

  ASSERT_EQ(helper({"write", "device-sync", "{\"enabled\":false}"}), 0);
  EXPECT_EQ(store.read("device-sync"), "{\"enabled\":false}");
}

TEST_F(DpapiStoreAcrossProcesses, AFileThatCannotBeDecryptedFailsTheRead) {
  FileSecureStore store(applicationSupportDirectory, currentUserProtector());
  store.write("device-sync", "{}");
  const std::string path = directory + "/" + std::string(FileSecureStore::kFileName);
  std::string bytes = *readFileIfExists(path);
  // Twenty bytes from the end lies in the sealed part, so the header still matches and decryption
  // is what fails.
  bytes[bytes.size() - 20] ^= 0x40;
  writeFileFlushed(path, bytes);
  EXPECT_THROW(store.read("device-sync"), FileSystemFailure);
  EXPECT_EQ(helper({"read", "device-sync", temp.file("value")}), 2);
  EXPECT_EQ(readFileIfExists(path), bytes);
}
#endif

}  // namespace
}  // namespace quorvel
