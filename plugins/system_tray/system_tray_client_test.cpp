#include "system_tray/system_tray_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "common/errors.h"
#include "engine/testing/engine_test_support.h"
#include "quorvel/engine/method_channel.h"
#include "system_tray/system_tray_channel.h"

namespace quorvel_system_tray {
namespace {

using quorvel::engine::CodecList;
using quorvel::engine::CodecMap;
using quorvel::engine::CodecValue;
using quorvel::engine::MethodCall;
using quorvel::engine::MethodChannel;
using quorvel::engine::MethodResult;
using quorvel::ui::Done;
using quorvel::ui::TrayEvent;
using quorvel::ui::TrayEventKind;

class RecordingListener final : public quorvel::ui::TrayListener {
 public:
  void onTrayEvent(const TrayEvent& event) override { events.push_back(event); }
  std::vector<TrayEvent> events;
};

// A headless engine with a stand-in for the plug-in's side of the channel:
// it records the calls and answers them, with an error for `failing`.
class TrayClient : public ::testing::Test {
 protected:
  TrayClient() {
    MethodChannel(host.engine().messenger(), kChannelName)
        .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> r) {
          calls.push_back(call);
          if (call.method == failing) {
            r->error("icon_not_loaded", "cannot load the icon");
          } else {
            r->success();
          }
        });
  }

  void pumpUntil(const std::function<bool()>& done) {
    quorvel::engine::testing::pumpUntil(host.engine(), done, std::chrono::seconds(10));
  }
  // Runs one component call and waits for its end.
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

  quorvel::engine::HeadlessEngine host;
  std::vector<MethodCall> calls;
  std::string failing;
};

TEST_F(TrayClient, CallsCarryTheirArguments) {
  ChannelTrayComponent component(host.engine().messenger());
  EXPECT_FALSE(run([&](Done d) {
    component.setIcon("C:\\q\\data\\app_assets\\assets\\brand\\quorvel.ico", {}, d);
  }));
  EXPECT_FALSE(run([&](Done d) { component.setToolTip(quorvel::ui::kTrayToolTip, d); }));
  std::vector<quorvel::ui::TrayMenuItem> items = {
      {.key = "show", .label = "Otwórz quorvel"},
      {.separator = true, .enabled = false},
      {.key = "exit", .label = "Zamknij interfejs (agent działa dalej)"},
  };
  EXPECT_FALSE(run([&](Done d) { component.setContextMenu(items, d); }));
  EXPECT_FALSE(run([&](Done d) { component.popUpContextMenu(d); }));
  EXPECT_FALSE(run([&](Done d) { component.destroy(d); }));

  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(calls[0].method, "setIcon");
  EXPECT_EQ(calls[0].arguments,
            CodecValue(CodecMap{{"path", "C:\\q\\data\\app_assets\\assets\\brand\\quorvel.ico"},
                                {"isTemplate", false},
                                {"iconPosition", "left"},
                                {"iconSize", 18}}));
  EXPECT_EQ(calls[1].arguments,
            CodecValue(CodecMap{{"toolTip", "quorvel \u2014 monitoring urządzenia"}}));
  EXPECT_EQ(calls[2].method, "setContextMenu");
  const CodecList& sent = calls[2].arguments.find("items")->asList();
  ASSERT_EQ(sent.size(), 3u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].id, static_cast<int>(i) + 1);
    EXPECT_EQ(sent[i].find("id")->asInteger(), items[i].id);
    EXPECT_EQ(sent[i].find("key")->asString(), items[i].key);
    EXPECT_EQ(sent[i].find("label")->asString(), items[i].label);
  }
  EXPECT_EQ(sent[1].find("type")->asString(), "separator");
  EXPECT_EQ(sent[1].find("disabled")->asBool(), true);
  EXPECT_EQ(sent[2].find("type")->asString(), "normal");
  EXPECT_EQ(sent[2].find("disabled")->asBool(), false);
  // A second menu gets identifiers of its own.
  std::vector<quorvel::ui::TrayMenuItem> again = {{.key = "show", .label = "Otwórz quorvel"}};
  component.setContextMenu(again, nullptr);
  EXPECT_EQ(again[0].id, 4);
  EXPECT_EQ(calls[3].arguments, CodecValue(CodecMap{{"bringAppToFront", false}}));
  EXPECT_EQ(calls[4].method, "destroy");
}

TEST_F(TrayClient, ErrorRepliesAndAMissingPlugInFail) {
  ChannelTrayComponent component(host.engine().messenger());
  failing = "setIcon";
  std::exception_ptr e = run([&](Done d) { component.setIcon("C:\\none.ico", {}, d); });
  EXPECT_THROW(std::rethrow_exception(e), quorvel::ChannelError);

  MethodChannel(host.engine().messenger(), kChannelName).setMethodCallHandler(nullptr);
  e = run([&](Done d) { component.setToolTip("x", d); });
  EXPECT_THROW(std::rethrow_exception(e), quorvel::MissingPlugin);
}

TEST_F(TrayClient, PlugInEventsReachTheListener) {
  RecordingListener listener;
  {
    ChannelTrayComponent component(host.engine().messenger());
    component.addListener(&listener);
    MethodChannel events(host.engine().messenger(), kEventChannelName);
    events.invokeMethod("mouseDown");
    events.invokeMethod("rightMouseDown");
    events.invokeMethod("menuItemClick", CodecMap{{"id", 3}});
    pumpUntil([&] { return listener.events.size() == 3; });
    ASSERT_EQ(listener.events.size(), 3u);
    EXPECT_EQ(listener.events[0].kind, TrayEventKind::primaryDown);
    EXPECT_EQ(listener.events[1].kind, TrayEventKind::secondaryDown);
    EXPECT_EQ(listener.events[2].kind, TrayEventKind::menuItemChosen);
    EXPECT_EQ(listener.events[2].itemId, 3);
  }
  // A component that is gone passes nothing on.
  bool answered = false;
  MethodChannel(host.engine().messenger(), kEventChannelName)
      .invokeMethod("mouseDown", {}, [&](quorvel::engine::MethodReply) { answered = true; });
  pumpUntil([&] { return answered; });
  EXPECT_EQ(listener.events.size(), 3u);
}

TEST(TrayEvents, PlugInMethodsAndWhatTheyMean) {
  const struct {
    const char* method;
    CodecValue arguments;
    TrayEventKind kind;
    int id;
  } cases[] = {
      {"mouseDown", {}, TrayEventKind::primaryDown, 0},
      {"mouseUp", {}, TrayEventKind::primaryUp, 0},
      {"rightMouseDown", {}, TrayEventKind::secondaryDown, 0},
      {"rightMouseUp", {}, TrayEventKind::secondaryUp, 0},
      {"menuItemClick", CodecMap{{"id", 5}}, TrayEventKind::menuItemChosen, 5},
      {"menuItemClick", CodecMap{{"id", CodecValue::int64(7)}}, TrayEventKind::menuItemChosen, 7},
      {"menuItemClick", CodecMap{{"id", "5"}}, TrayEventKind::other, 0},
      {"menuItemClick", {}, TrayEventKind::other, 0},
      {"balloonClick", {}, TrayEventKind::other, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const TrayEvent event = trayEventFor(c.method, c.arguments);
    EXPECT_EQ(event.kind, c.kind);
    EXPECT_EQ(event.itemId, c.id);
  }
}

TEST_F(TrayClient, BoundServices) {
  std::vector<MethodCall> window;
  MethodChannel(host.engine().messenger(), quorvel::ui::kWindowChannel)
      .setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> r) {
        window.push_back(call);
        r->success();
      });
  int runs = 0;
  std::thread::id ranOn;
  quorvel::ui::TrayServices services =
      channelTrayServices(host.engine(), [&]() -> bool {
        ++runs;
        ranOn = std::this_thread::get_id();
        if (runs == 2) throw std::runtime_error("Błąd odczytu lub połączenia.");
        return false;
      });
  ASSERT_NE(services.component, nullptr);
  EXPECT_FALSE(services.executableFolder.empty());

  EXPECT_FALSE(run([&](Done d) { services.invokeWindow("show", d); }));
  EXPECT_FALSE(run([&](Done d) { services.invokeWindow("hide", d); }));
  ASSERT_EQ(window.size(), 2u);
  EXPECT_EQ(window[0].method, "show");
  EXPECT_TRUE(window[0].arguments.isNull());
  EXPECT_EQ(window[1].method, "hide");

  // Away from the main thread; the end comes back to it, a throw as a value.
  std::thread::id endedOn;
  EXPECT_FALSE(run([&](Done d) {
    services.synchronize([&, d](std::exception_ptr e) {
      endedOn = std::this_thread::get_id();
      d(e);
    });
  }));
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(endedOn, std::this_thread::get_id());
  std::exception_ptr e = run([&](Done d) { services.synchronize(d); });
  EXPECT_THROW(std::rethrow_exception(e), std::runtime_error);
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace quorvel_system_tray
