#include "system_tray/system_tray_plugin.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <functional>

#include "common/errors.h"
#include "common/text.h"
#include "engine/testing/engine_test_support.h"
#include "quorvel/engine/engine.h"
#include "system_tray/system_tray_client.h"

namespace quorvel_system_tray {
namespace {

using quorvel::ui::Done;
using quorvel::ui::TrayEvent;
using quorvel::ui::TrayEventKind;
using quorvel::ui::TrayMenuItem;

class RecordingListener final : public quorvel::ui::TrayListener {
 public:
  void onTrayEvent(const TrayEvent& event) override { events.push_back(event); }
  std::vector<TrayEvent> events;
};

// The icon where the product keeps it, beside this executable (the build
// copies it there).
std::string productIconPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  folder.resize(folder.find_last_of(L'\\'));
  return quorvel::fromWide(folder) + "\\data\\app_assets\\assets\\brand\\quorvel.ico";
}

// Whether the shell knows the plug-in's icon: only a known icon can be
// modified.
bool shellHasIcon(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = SystemTrayPlugin::kIconId;
  data.uFlags = NIF_TIP;
  wcscpy(data.szTip, L"probe");
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// The plug-in in a headless engine whose main thread is this one; the
// client's calls are answered while the test pumps.
class TrayPlugin : public ::testing::Test {
 protected:
  void pumpUntil(const std::function<bool()>& done) {
    quorvel::engine::testing::pumpUntil(host.engine(), done, std::chrono::seconds(10));
  }
  std::exception_ptr run(const std::function<void(Done)>& step) {
    bool ended = false;
    std::exception_ptr failure;
    step([&](std::exception_ptr e) {
      failure = e;
      ended = true;
    });
    pumpUntil([&] { return ended; });
    EXPECT_TRUE(ended);
    return failure;
  }
  std::string errorCode(std::exception_ptr e) {
    if (!e) return "none";
    try {
      std::rethrow_exception(e);
    } catch (const quorvel::ChannelError& error) {
      return error.code;
    } catch (const std::exception& other) {
      return other.what();
    }
  }

  quorvel::engine::HeadlessEngine host;
  SystemTrayPlugin* plugin =
      SystemTrayPlugin::registerWith(host.engine().pluginRegistrar("SystemTrayPlugin"));
  ChannelTrayComponent component{host.engine().messenger()};
};

TEST_F(TrayPlugin, IconByFullPathWithToolTipAndMenuThenRemoved) {
  ASSERT_NE(plugin->window(), nullptr);
  EXPECT_EQ(errorCode(run([&](Done d) { component.setIcon(productIconPath(), {}, d); })), "none");
  EXPECT_TRUE(plugin->iconAdded());
  EXPECT_TRUE(shellHasIcon(plugin->window()));
  EXPECT_EQ(errorCode(run([&](Done d) { component.setToolTip(quorvel::ui::kTrayToolTip, d); })),
            "none");
  std::vector<TrayMenuItem> items = {
      {.key = "show", .label = "Otwórz quorvel"},
      {.separator = true, .enabled = false},
      {.key = "exit", .label = "Zamknij interfejs (agent działa dalej)"},
  };
  EXPECT_EQ(errorCode(run([&](Done d) { component.setContextMenu(items, d); })), "none");
  // A second icon call replaces the icon in place.
  EXPECT_EQ(errorCode(run([&](Done d) { component.setIcon(productIconPath(), {}, d); })), "none");

  EXPECT_EQ(errorCode(run([&](Done d) { component.destroy(d); })), "none");
  EXPECT_FALSE(plugin->iconAdded());
  EXPECT_FALSE(shellHasIcon(plugin->window()));
  // Removing what is gone is fine.
  EXPECT_EQ(errorCode(run([&](Done d) { component.destroy(d); })), "none");
}

TEST_F(TrayPlugin, BadCallsFailWithTheirKind) {
  EXPECT_EQ(errorCode(run([&](Done d) {
              component.setIcon("C:\\nowhere\\quorvel.ico", {}, d);
            })),
            "icon_not_loaded");
  EXPECT_EQ(errorCode(run([&](Done d) {
              component.setIcon(quorvel::fromWide(L"C:\\windows\\win.ini"), {}, d);
            })),
            "icon_not_loaded");
  EXPECT_FALSE(plugin->iconAdded());
  // Identifiers beyond what a menu command carries are refused.
  quorvel::engine::MethodChannel channel(host.engine().messenger(), "zz.quorvel/system_tray");
  quorvel::engine::MethodReply reply;
  bool answered = false;
  channel.invokeMethod(
      "setContextMenu",
      quorvel::engine::CodecMap{
          {"items", quorvel::engine::CodecList{quorvel::engine::CodecMap{
                        {"id", 70000}, {"label", "x"}, {"type", "normal"}}}}},
      [&](quorvel::engine::MethodReply r) {
        reply = r;
        answered = true;
      });
  pumpUntil([&] { return answered; });
  EXPECT_EQ(reply.errorCode, "invalid_arguments");
}

TEST_F(TrayPlugin, ShellMessagesBecomeEvents) {
  RecordingListener listener;
  component.addListener(&listener);
  HWND window = plugin->window();
  const UINT icon = SystemTrayPlugin::kIconMessage;
  PostMessageW(window, icon, SystemTrayPlugin::kIconId, WM_MOUSEMOVE);
  PostMessageW(window, icon, SystemTrayPlugin::kIconId, WM_LBUTTONDOWN);
  PostMessageW(window, icon, SystemTrayPlugin::kIconId, WM_LBUTTONUP);
  PostMessageW(window, icon, SystemTrayPlugin::kIconId, WM_RBUTTONDOWN);
  PostMessageW(window, icon, SystemTrayPlugin::kIconId, WM_RBUTTONUP);
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(3, 0), 0);
  pumpUntil([&] { return listener.events.size() >= 5; });
  ASSERT_EQ(listener.events.size(), 5u);
  EXPECT_EQ(listener.events[0].kind, TrayEventKind::primaryDown);
  EXPECT_EQ(listener.events[1].kind, TrayEventKind::primaryUp);
  EXPECT_EQ(listener.events[2].kind, TrayEventKind::secondaryDown);
  EXPECT_EQ(listener.events[3].kind, TrayEventKind::secondaryUp);
  EXPECT_EQ(listener.events[4].kind, TrayEventKind::menuItemChosen);
  EXPECT_EQ(listener.events[4].itemId, 3);
}

// The menu opens after the call is answered and runs until it is closed.
bool menuWasOpen = false;
void CALLBACK closeMenu(HWND, UINT, UINT_PTR timer, DWORD) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (GetGUIThreadInfo(0, &info) && (info.flags & GUI_INMENUMODE)) menuWasOpen = true;
  KillTimer(nullptr, timer);
  EndMenu();
}

TEST_F(TrayPlugin, ContextMenuPopsUpAndCloses) {
  std::vector<TrayMenuItem> items = {{.key = "show", .label = "Otwórz quorvel"}};
  EXPECT_EQ(errorCode(run([&](Done d) { component.setContextMenu(items, d); })), "none");
  menuWasOpen = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 300, &closeMenu);
  ASSERT_NE(timer, 0u);
  EXPECT_EQ(errorCode(run([&](Done d) { component.popUpContextMenu(d); })), "none");
  // The menu's own loop runs inside this pump until the timer closes it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!menuWasOpen && std::chrono::steady_clock::now() < deadline) host.engine().pumpTasks(50);
  EXPECT_TRUE(menuWasOpen);
}

// The library as the host loads it.
TEST_F(TrayPlugin, TheLibraryRegistersTheChannel) {
  HMODULE library = LoadLibraryW(L"system_tray_plugin.dll");
  ASSERT_NE(library, nullptr);
  using Register = void (*)(QuorvelRegistrarRef);
  auto registerFunction = reinterpret_cast<Register>(
      reinterpret_cast<void*>(GetProcAddress(library, "SystemTrayPluginRegisterWithRegistrar")));
  ASSERT_NE(registerFunction, nullptr);
  quorvel::engine::HeadlessEngine other;
  registerFunction(other.engine().registrar("SystemTrayPlugin"));
  ChannelTrayComponent client(other.engine().messenger());
  bool ended = false;
  std::exception_ptr failure;
  client.setIcon(productIconPath(), {}, [&](std::exception_ptr e) {
    failure = e;
    ended = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended && std::chrono::steady_clock::now() < deadline) other.engine().pumpTasks(20);
  EXPECT_TRUE(ended);
  EXPECT_EQ(errorCode(failure), "none");
}

}  // namespace
}  // namespace quorvel_system_tray
