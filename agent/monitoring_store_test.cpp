/*
 * Exercises the store on real files in a temporary directory, with the emphasis on what is left on
 * disk after damage, a failed save or a writer killed halfway. The first fixture passes the
 * directory to readMonitoring and saveMonitoring itself; the derived one redirects the
 * application-support directory there, since monitoringSummary takes no argument. Most comparisons
 * use encoded text or raw bytes, because equality of Json values alone would not show a changed
 * number form.
 */
#include "agent/monitoring_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/errors.h"
#include "common/testing/hostile_json.h"
#include "platform/app_dir.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace quorvel {
namespace {

// A state with each field the summary reads, one plain and one encrypted queue entry, and a
// "somethingNewer" key that the store does not know and must carry through unchanged.
const char* kState = R"({"registrationId":"app-1700000000000000-42",
  "queue":[{"eventId":"app-1-1","severity":"info","title":"t","message":"m",
            "details":{"kind":"battery","detection":"threshold"}},
           {"encrypted":{"protected":"eyJ","encrypted_key":"k","iv":"i","ciphertext":"c","tag":"t"}}],
  "history":[{"eventId":"app-1-1","title":"Bateria"}],
  "baseline":{"charging":true,"os":"Windows 11 Pro","software":{},"softwareScope":"user"},
  "conditions":{"battery":1,"disk:C:":0},
  "lastObservedAt":"2025-01-15T10:20:30.123Z",
  "elevationSeen":["windows-token-4-133000000000000000"],
  "elevationInitialized":true,
  "administratorEvents":"process_tokens",
  "processBufferOverflow":3,
  "somethingNewer":{"kept":[1,"two",null]}})";

class MonitoringStore : public ::testing::Test {
 protected:
  std::string file(const char* name) const { return dir.file(name); }
  // A new fixture object is built for each test, so no test sees another's files.
  testing::TempDir dir;
};

TEST_F(MonitoringStore, NoFileReadsAsAnEmptyState) {
  EXPECT_EQ(readMonitoring(dir.path()), Json::object());
}

TEST_F(MonitoringStore, SaveWritesExactlyTheStateAndReadGivesItBack) {
  const Json state = Json::parse(kState);
  saveMonitoring(dir.path(), state);
  EXPECT_FALSE(fileExists(file("monitoring.json.tmp")));
  EXPECT_EQ(readFileIfExists(file("monitoring.json")), encodeJson(state));
  const Json read = readMonitoring(dir.path());
  EXPECT_EQ(encodeJson(read), encodeJson(state));  // unknown keys, order kept

  Json changed = read;
  // Removes the plain entry and leaves the encrypted one, as a caller does that changes one field
  // and saves the whole state again.
  changed["queue"].erase(0);
  saveMonitoring(dir.path(), changed);
  EXPECT_EQ(readMonitoring(dir.path()), changed);
  EXPECT_EQ(readMonitoring(dir.path())["somethingNewer"], state["somethingNewer"]);
}

TEST_F(MonitoringStore, ALeftOverTemporaryFileIsOverwritten) {
  // Much longer than the new state: if the old content were not cut off, the trailing x's would
  // end up in monitoring.json and the read would fail.
  writeFileFlushed(file("monitoring.json.tmp"), std::string(100000, 'x'));
  saveMonitoring(dir.path(), Json{{"registrationId", "r"}});
  EXPECT_FALSE(fileExists(file("monitoring.json.tmp")));
  EXPECT_EQ(readMonitoring(dir.path()), (Json{{"registrationId", "r"}}));
}

TEST_F(MonitoringStore, DamagedFilesFailTheReadAndStayAsTheyAre) {
  // The kind is the failure type expected. An empty file is a format fault, not a missing file;
  // "[1,2]" is sound JSON with the wrong top level; wrong bytes outrank wrong JSON, so a text with
  // both faults counts as "filesystem".
  const struct {
    std::string bytes;
    const char* kind;
  } cases[] = {
      {"", "format"},
      {R"({"queue":[{"eventId":)", "format"},
      {"{}garbage", "format"},
      {"[1,2]", "type"},
      {"\"text\"", "type"},
      {"{\"title\":\"\xff\xfe\"}", "filesystem"},
      {"\xc3\x28", "filesystem"},
      // Bytes that are not UTF-8 after the place where the text stops being JSON.
      {"{\"a\":[}\"\xff\"", "filesystem"},
      {"{}\xff", "filesystem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    writeFileFlushed(file("monitoring.json"), c.bytes);
    // Held as a string so that EXPECT_EQ compares the text and not two pointers.
    const std::string kind = c.kind;
    try {
      readMonitoring(dir.path());
      ADD_FAILURE() << "read succeeded";
    } catch (const FormatFailure&) {
      EXPECT_EQ(kind, "format");
    } catch (const TypeFailure&) {
      EXPECT_EQ(kind, "type");
    } catch (const FileSystemFailure&) {
      EXPECT_EQ(kind, "filesystem");
    }
    EXPECT_EQ(readFileIfExists(file("monitoring.json")), c.bytes);
  }
}

TEST_F(MonitoringStore, AFailedSaveLeavesThePreviousFile) {
  const Json previous = Json::parse(kState);
  saveMonitoring(dir.path(), previous);
  // A directory under the temporary file's name makes the write fail before the rename is reached.
  createDirectories(file("monitoring.json.tmp"));  // the temporary file cannot be written
  EXPECT_THROW(saveMonitoring(dir.path(), Json{{"registrationId", "new"}}), FileSystemFailure);
  EXPECT_EQ(readMonitoring(dir.path()), previous);
  // The directory still blocks the temporary file, so getting TypeFailure here shows that the type
  // is checked before anything is written.
  EXPECT_THROW(saveMonitoring(dir.path(), Json::array()), TypeFailure);
}

// Where the killed writer works. On Windows a death test runs in a new
// process that starts the test afresh, so the parent hands its folder down.
std::string killedWriterFolder(const testing::TempDir& mine) {
  constexpr const char* kVariable = "QUORVEL_KILLED_WRITER_DIR";
  // The first process finds nothing, sets the variable to its own folder and returns that. A child
  // started afresh has a different `dir` but inherits the variable, so both work on the same
  // files.
  if (const char* inherited = std::getenv(kVariable)) return inherited;
#ifdef _WIN32
  _putenv_s(kVariable, mine.path().c_str());
#else
  setenv(kVariable, mine.path().c_str(), 1);
#endif
  return mine.path();
}

TEST_F(MonitoringStore, AWriterKilledBeforeTheRenameLeavesThePreviousStateWhole) {
  const std::string where = killedWriterFolder(dir);
  const Json previous = Json::parse(kState);
  saveMonitoring(where, previous);
  Json next = previous;
  next["queue"] = Json::array();
  next["history"].push_back(Json{{"eventId", "app-2-2"}});
  // _Exit runs no destructors and flushes no buffers, which comes close to a kill. Code 7 tells
  // this stop apart from a crash or a normal end, and the empty pattern accepts whatever the child
  // prints.
  EXPECT_EXIT(saveMonitoring(where, next, [] { std::_Exit(7); }),
              ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(readFileIfExists(where + "/monitoring.json"), encodeJson(previous));
  // The new state had been written and flushed in full before the kill.
  EXPECT_EQ(readFileIfExists(where + "/monitoring.json.tmp"), encodeJson(next));
  // The next save goes through over the left-over file.
  saveMonitoring(where, next);
  EXPECT_EQ(readMonitoring(where), next);
}

class MonitoringSummary : public MonitoringStore {
 protected:
  // The override belongs to the whole process, so TearDown has to clear it or later tests would
  // use a directory that is gone.
  void SetUp() override { setApplicationSupportDirectoryForTesting(dir.path()); }
  void TearDown() override { setApplicationSupportDirectoryForTesting(std::nullopt); }
};

TEST_F(MonitoringSummary, NoFileGivesTheNormalFormWithZerosAndNulls) {
  // Comparing the encoded text fixes the order of the members as well as their values.
  EXPECT_EQ(encodeJson(monitoringSummary()),
            R"({"queueLength":0,"history":[],"lastObservedAt":null,)"
            R"("administratorEvents":null,"processBufferOverflow":0})");
}

TEST_F(MonitoringSummary, NormalFormTakesTheStoredValues) {
  saveMonitoring(dir.path(), Json::parse(kState));
  const Json summary = monitoringSummary();
  const Json state = Json::parse(kState);
  EXPECT_EQ(encodeJson(summary),
            encodeJson(Json{{"queueLength", 2},  // encrypted entries count like plain ones
                            {"history", state["history"]},
                            {"lastObservedAt", "2025-01-15T10:20:30.123Z"},
                            {"administratorEvents", "process_tokens"},
                            {"processBufferOverflow", 3}}));
}

TEST_F(MonitoringSummary, FailuresMapToTheirForms) {
  // Spelled out instead of using kMonitoringReadError, so a change to the message the window shows
  // is noticed here.
  const Json error = Json{{"error", "Nie udało się odczytać lokalnej historii zdarzeń."}};
  // Nesting beyond the allowed depth and a number too large to hold are format faults like broken
  // text, so they give the error form; bytes that are not UTF-8 give {}.
  const struct {
    std::string bytes;
    Json expected;
  } cases[] = {
      {"", error},
      {R"({"queue":[)", error},
      {"\xff\xfe{\x00}", Json::object()},
      {"{\"history\":[\"\xc3\x28\"]}", Json::object()},
      {"{\"history\":" + testing::nestedArrays(testing::kHostileDepth) + "}", error},
      {std::string("{\"processBufferOverflow\":") + testing::kHugeNumber + "}", error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    writeFileFlushed(file("monitoring.json"), c.bytes);
    EXPECT_EQ(encodeJson(monitoringSummary()), encodeJson(c.expected));
    EXPECT_EQ(readFileIfExists(file("monitoring.json")), c.bytes);  // never repaired
  }
}

TEST_F(MonitoringSummary, AFileThatCannotBeReadGivesTheEmptyObject) {
  createDirectories(file("monitoring.json"));  // exists, cannot be read as a file
  EXPECT_EQ(monitoringSummary(), Json::object());
}

TEST_F(MonitoringSummary, ADirectoryThatCannotBeCreatedGivesTheEmptyObject) {
  // "plain" is a file, so no directory can be made beneath it.
  writeFileFlushed(file("plain"), "x");
  setApplicationSupportDirectoryForTesting(file("plain/quorvel"));
  EXPECT_EQ(monitoringSummary(), Json::object());
}

TEST_F(MonitoringSummary, OtherFailuresReachTheCaller) {
  // The first fails on the top level while reading; the other two read well and fail when the
  // summary asks for the queue's length.
  for (const char* bytes : {"[1,2]", R"({"queue":{"a":1}})", R"({"queue":"x"})"}) {
    SCOPED_TRACE(bytes);
    writeFileFlushed(file("monitoring.json"), bytes);
    EXPECT_THROW(monitoringSummary(), TypeFailure);
  }
  setApplicationSupportDirectoryForTesting(std::nullopt);  // the platform names none here
  // EXPECT_THROW would not tell the kinds apart. A FileSystemFailure is what monitoringSummary
  // turns into {}, so the missing directory must arrive as some other Failure.
  try {
    monitoringSummary();
    ADD_FAILURE() << "summary succeeded without a directory";
  } catch (const FileSystemFailure&) {
    ADD_FAILURE() << "must not be taken for an unreadable file";
  } catch (const Failure&) {
  }
}

}  // namespace
}  // namespace quorvel
