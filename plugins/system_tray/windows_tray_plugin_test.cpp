// The tray of the window process against the real plug-in, with the window
// channel answered by a stand-in for the host and a synchronisation the test
// holds and releases.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "engine/testing/engine_test_support.h"
#include "quorvel/engine/engine.h"
#include "quorvel/engine/method_channel.h"
#include "system_tray/system_tray_client.h"
#include "system_tray/system_tray_plugin.h"
#include "ui/windows_tray.h"

namespace quorvel_system_tray {
namespace {

using quorvel::engine::MethodCall;
using quorvel::engine::MethodResult;

class TrayOverThePlugIn : public ::testing::Test {
 protected:
  TrayOverThePlugIn() {
    quorvel::engine::MethodChannel(host.engine().messenger(), quorvel::ui::kWindowChannel)
        .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> r) {
          window.push_back(call.method);
          r->success();
        });
    services = channelTrayServices(host.engine(), [this]() -> bool {
      ++runs;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      release = false;
      throw std::runtime_error("Błąd odczytu lub połączenia.");
    });
    services.exit = [this](int code) { exitCode = code; };
  }

  void pumpUntil(const std::function<bool()>& done) {
    quorvel::engine::testing::pumpUntil(host.engine(), done, std::chrono::seconds(10));
  }
  void pumpFor(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) host.engine().pumpTasks(10);
  }
  void choose(const std::string& key) {
    for (const auto& item : tray.menu())
      if (item.key == key)
        PostMessageW(plugin->window(), WM_COMMAND, MAKEWPARAM(item.id, 0), 0);
  }

  quorvel::engine::HeadlessEngine host;
  SystemTrayPlugin* plugin =
      SystemTrayPlugin::registerWith(host.engine().pluginRegistrar("SystemTrayPlugin"));
  quorvel::ui::TrayServices services;
  quorvel::ui::WindowsTray tray{services};
  std::vector<std::string> window;
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
  int exitCode = -1;
};

TEST_F(TrayOverThePlugIn, ClicksSyncAndExit) {
  bool initialized = false;
  std::exception_ptr failure;
  tray.initialize([&](std::exception_ptr e) {
    failure = e;
    initialized = true;
  });
  pumpUntil([&] { return initialized; });
  ASSERT_TRUE(initialized);
  ASSERT_FALSE(failure);
  EXPECT_TRUE(plugin->iconAdded());

  // A primary press on the icon shows the window.
  PostMessageW(plugin->window(), SystemTrayPlugin::kIconMessage, SystemTrayPlugin::kIconId,
               WM_LBUTTONDOWN);
  PostMessageW(plugin->window(), SystemTrayPlugin::kIconMessage, SystemTrayPlugin::kIconId,
               WM_LBUTTONUP);
  pumpUntil([&] { return !window.empty(); });
  EXPECT_EQ(window, std::vector<std::string>{"show"});

  // "Synchronizuj teraz" twice: one run; when it fails, the window still
  // comes up and the process goes on.
  window.clear();
  choose("sync");
  choose("sync");
  pumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(tray.syncing());
  EXPECT_TRUE(window.empty());
  release = true;
  pumpUntil([&] { return !window.empty(); });
  EXPECT_EQ(window, std::vector<std::string>{"show"});
  EXPECT_FALSE(tray.syncing());

  choose("hide");
  pumpUntil([&] { return window.size() == 2; });
  EXPECT_EQ(window.back(), "hide");

  choose("exit");
  pumpUntil([&] { return exitCode != -1; });
  EXPECT_EQ(exitCode, 0);
  EXPECT_FALSE(plugin->iconAdded());
}

}  // namespace
}  // namespace quorvel_system_tray
