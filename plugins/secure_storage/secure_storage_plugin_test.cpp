#include "secure_storage/secure_storage_plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "common/errors.h"
#include "engine/testing/engine_test_support.h"
#include "platform/app_dir.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"
#include "quorvel/engine/engine.h"
#include "secure_storage/secure_storage_client.h"

namespace quorvel_secure_storage {
namespace {

using quorvel::engine::CodecList;
using quorvel::engine::CodecMap;
using quorvel::engine::CodecValue;
using quorvel::engine::MethodCall;
using quorvel::engine::MethodReply;
using quorvel::engine::MethodResult;

// A store whose every operation fails as a damaged or unreadable file would.
class FailingStore final : public quorvel::SecureStore {
 public:
  explicit FailingStore(bool fileSystem) : fileSystem_(fileSystem) {}
  std::optional<std::string> read(const std::string&) override { fail(); }
  void write(const std::string&, const std::string&) override { fail(); }
  void remove(const std::string&) override { fail(); }

 private:
  [[noreturn]] void fail() {
    if (fileSystem_) throw quorvel::FileSystemFailure("cannot decrypt", "store", 13);
    throw quorvel::FormatFailure("not a store file");
  }
  bool fileSystem_;
};

MethodReply answer(SecureStoragePlugin& plugin, const std::string& method, CodecValue args) {
  return quorvel::engine::testing::replyTo(plugin, method, std::move(args));
}

TEST(SecureStoragePlugin, AnswersReadWriteDelete) {
  SecureStoragePlugin plugin(std::make_unique<quorvel::MemorySecureStore>());
  EXPECT_EQ(answer(plugin, "read", CodecMap{{"key", "device-sync"}}), MethodReply::success());
  EXPECT_EQ(answer(plugin, "delete", CodecMap{{"key", "device-sync"}}), MethodReply::success());
  EXPECT_EQ(answer(plugin, "write", CodecMap{{"key", "device-sync"}, {"value", "{\"a\":1}"}}),
            MethodReply::success());
  EXPECT_EQ(answer(plugin, "read", CodecMap{{"key", "device-sync"}}),
            MethodReply::success("{\"a\":1}"));
  EXPECT_EQ(answer(plugin, "delete", CodecMap{{"key", "device-sync"}}), MethodReply::success());
  EXPECT_EQ(answer(plugin, "read", CodecMap{{"key", "device-sync"}}), MethodReply::success());
}

TEST(SecureStoragePlugin, RefusesBadCallsWithoutTouchingTheStore) {
  SecureStoragePlugin plugin(std::make_unique<FailingStore>(true));
  const struct {
    const char* method;
    CodecValue args;
  } cases[] = {
      {"read", CodecValue()},
      {"read", CodecMap{{"key", 1}}},
      {"write", CodecMap{{"key", "k"}}},
      {"write", CodecMap{{"key", "k"}, {"value", CodecValue()}}},
      {"delete", CodecList{"k"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const MethodReply reply = answer(plugin, c.method, c.args);
    EXPECT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode, "invalid_arguments");
  }
  EXPECT_TRUE(answer(plugin, "readAll", CodecValue()).isNotImplemented());
}

TEST(SecureStoragePlugin, StoreFailuresAreErrorRepliesWithTheirKind) {
  for (bool fileSystem : {true, false}) {
    SecureStoragePlugin plugin(std::make_unique<FailingStore>(fileSystem));
    for (const char* method : {"read", "write", "delete"}) {
      const MethodReply reply =
          answer(plugin, method, CodecMap{{"key", "device-sync"}, {"value", "{}"}});
      ASSERT_TRUE(reply.isError());
      EXPECT_EQ(reply.errorCode, "storage_failure");
      EXPECT_EQ(reply.errorDetails.find("kind")->asString(), fileSystem ? "file_system" : "format");
    }
  }
}

// The application's client against the plug-in in a headless engine: the
// calls come from a worker, the plug-in answers on this (the main) thread.
class ThroughTheChannel : public ::testing::Test {
 protected:
  void registerPlugin(std::unique_ptr<quorvel::SecureStore> store) {
    SecureStoragePlugin::registerWith(host.engine().pluginRegistrar("SecureStoragePlugin"),
                                      std::move(store));
  }
  void onWorker(const std::function<void()>& work) { quorvel::engine::testing::onWorker(host.engine(), work); }
  quorvel::engine::HeadlessEngine host;
};

TEST_F(ThroughTheChannel, OperationsRunInCallOrder) {
  registerPlugin(std::make_unique<quorvel::MemorySecureStore>());
  std::optional<std::string> first, second, third;
  onWorker([&] {
    ChannelSecureStore store(host.engine().messenger());
    first = store.read("device-sync");
    store.write("device-sync", "{\"enabled\":true}");
    second = store.read("device-sync");
    store.remove("device-sync");
    store.remove("device-sync");
    third = store.read("device-sync");
  });
  EXPECT_FALSE(first.has_value());
  EXPECT_EQ(second, "{\"enabled\":true}");
  EXPECT_FALSE(third.has_value());
}

TEST_F(ThroughTheChannel, FailuresKeepTheirKind) {
  registerPlugin(std::make_unique<FailingStore>(true));
  bool fileSystem = false;
  onWorker([&] {
    ChannelSecureStore store(host.engine().messenger());
    try {
      store.read("device-sync");
    } catch (const quorvel::FileSystemFailure&) {
      fileSystem = true;
    }
  });
  EXPECT_TRUE(fileSystem);
}

TEST_F(ThroughTheChannel, NoPluginIsAMissingPlugin) {
  bool missing = false;
  onWorker([&] {
    ChannelSecureStore store(host.engine().messenger());
    try {
      store.read("device-sync");
    } catch (const quorvel::MissingPlugin&) {
      missing = true;
    }
  });
  EXPECT_TRUE(missing);
}

#ifdef _WIN32
TEST_F(ThroughTheChannel, TheUserStoreKeepsNoPlainTextInItsFile) {
  quorvel::testing::TempDir dir;
  quorvel::setApplicationSupportDirectoryForTesting(dir.path());
  registerPlugin(userStore());
  std::optional<std::string> back;
  onWorker([&] {
    ChannelSecureStore store(host.engine().messenger());
    store.write("device-sync", "{\"token\":\"plain.token.value.x\"}");
    back = store.read("device-sync");
  });
  quorvel::setApplicationSupportDirectoryForTesting(std::nullopt);
  EXPECT_EQ(back, "{\"token\":\"plain.token.value.x\"}");
  const auto bytes = quorvel::readFileIfExists(dir.file("secure_storage.dat"));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->find("plain.token.value.x"), std::string::npos);
}

// The library as the host loads it: its export answers the channel with the
// user's store. This executable has no version resource, so that store names
// no directory and answers with its failure, but it answers.
TEST_F(ThroughTheChannel, TheLibraryRegistersTheChannel) {
  HMODULE library = LoadLibraryW(L"secure_storage_plugin.dll");
  ASSERT_NE(library, nullptr);
  using Register = void (*)(QuorvelRegistrarRef);
  auto registerFunction = reinterpret_cast<Register>(
      reinterpret_cast<void*>(GetProcAddress(library, "SecureStoragePluginRegisterWithRegistrar")));
  ASSERT_NE(registerFunction, nullptr);
  registerFunction(host.engine().registrar("SecureStoragePlugin"));
  std::string outcome;
  onWorker([&] {
    ChannelSecureStore store(host.engine().messenger());
    try {
      store.read("device-sync");
      outcome = "value";
    } catch (const quorvel::MissingPlugin&) {
      outcome = "missing";
    } catch (const quorvel::ChannelError& e) {
      outcome = e.code;
    }
  });
  EXPECT_EQ(outcome, "storage_failure");
}
#endif

}  // namespace
}  // namespace quorvel_secure_storage
