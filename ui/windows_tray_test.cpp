#include "ui/windows_tray.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>

namespace quorvel::ui {
namespace {

std::exception_ptr failure(const char* what) {
  return std::make_exception_ptr(std::runtime_error(what));
}

std::string message(std::exception_ptr e) {
  if (!e) return "";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  }
}

// Records every call; answers at once, or fails the step named in `failAt`.
// Destroy can be held back to show what waits for it.
class FakeComponent final : public TrayComponent {
 public:
  void setIcon(const std::string& path, const TrayIconOptions& options, Done done) override {
    calls.push_back("setIcon");
    iconPath = path;
    iconOptions = options;
    answer("setIcon", done);
  }
  void setToolTip(const std::string& text, Done done) override {
    calls.push_back("setToolTip");
    toolTip = text;
    answer("setToolTip", done);
  }
  void setContextMenu(std::vector<TrayMenuItem>& items, Done done) override {
    calls.push_back("setContextMenu");
    int next = 101;
    for (auto& item : items) item.id = next++;
    menu = items;
    answer("setContextMenu", done);
  }
  void addListener(TrayListener* l) override {
    calls.push_back("addListener");
    listener = l;
  }
  void popUpContextMenu(Done done) override {
    calls.push_back("popUpContextMenu");
    answer("popUpContextMenu", done);
  }
  void destroy(Done done) override {
    calls.push_back("destroy");
    if (holdDestroy) {
      heldDestroy = done;
      return;
    }
    answer("destroy", done);
  }

  void answer(const std::string& step, const Done& done) {
    if (done) done(step == failAt ? failure(("tray: " + step).c_str()) : nullptr);
  }

  std::vector<std::string> calls;
  std::string failAt;
  std::string iconPath, toolTip;
  TrayIconOptions iconOptions;
  std::vector<TrayMenuItem> menu;
  TrayListener* listener = nullptr;
  bool holdDestroy = false;
  Done heldDestroy;
};

// The tray with fakes for everything it reaches: window calls are recorded
// and answered at once (or fail), synchronisations wait until the test ends
// them.
class Tray : public ::testing::Test {
 protected:
  Tray() {
    services.component = &component;
    services.executableFolder = "C:\\Program Files\\quorvel";
    services.invokeWindow = [this](const std::string& method, Done done) {
      window.push_back(method);
      done(windowFails ? failure("window channel") : nullptr);
    };
    services.synchronize = [this](Done done) {
      ++syncRuns;
      pendingSync = done;
    };
    services.exit = [this](int code) {
      exitCode = code;
      callsAtExit = component.calls;
    };
  }

  void initialize() {
    bool ended = false;
    tray.initialize([&](std::exception_ptr e) {
      ended = true;
      ASSERT_FALSE(e) << message(e);
    });
    ASSERT_TRUE(ended);
  }
  int idOf(const std::string& key) const {
    for (const auto& item : tray.menu())
      if (item.key == key) return item.id;
    return 0;
  }
  void choose(const std::string& key) {
    tray.onTrayEvent({TrayEventKind::menuItemChosen, idOf(key)});
  }
  void endSync(std::exception_ptr e) {
    ASSERT_TRUE(pendingSync);
    Done done = std::move(pendingSync);
    pendingSync = nullptr;
    done(e);
  }

  FakeComponent component;
  TrayServices services;
  WindowsTray tray{services};
  std::vector<std::string> window;
  bool windowFails = false;
  int syncRuns = 0;
  Done pendingSync;
  std::optional<int> exitCode;
  std::vector<std::string> callsAtExit;
};

TEST(TrayMenu, TheFiveEntriesInTheirOrder) {
  const struct {
    const char* key;
    const char* label;
    bool separator;
    bool enabled;
  } expected[] = {
      {"show", "Otwórz quorvel", false, true},
      {"hide", "Ukryj okno", false, true},
      {"sync", "Synchronizuj teraz", false, true},
      {"", "", true, false},
      {"exit", "Zamknij interfejs (agent działa dalej)", false, true},
  };
  const auto items = trayMenuItems();
  ASSERT_EQ(items.size(), std::size(expected));
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].key, expected[i].key);
    EXPECT_EQ(items[i].label, expected[i].label);
    EXPECT_EQ(items[i].separator, expected[i].separator);
    EXPECT_EQ(items[i].enabled, expected[i].enabled);
  }
}

TEST(TrayMenu, IconPathUnderTheEnginesAssetFolder) {
  EXPECT_EQ(trayIconPath("C:\\Apps\\quorvel"),
            "C:\\Apps\\quorvel\\data\\app_assets\\assets\\brand\\quorvel.ico");
  EXPECT_EQ(trayIconPath("C:\\Apps\\quorvel\\"),
            "C:\\Apps\\quorvel\\data\\app_assets\\assets\\brand\\quorvel.ico");
}

TEST_F(Tray, InitializeSetsIconToolTipMenuThenListens) {
  initialize();
  EXPECT_EQ(component.calls,
            (std::vector<std::string>{"setIcon", "setToolTip", "setContextMenu", "addListener"}));
  EXPECT_EQ(component.iconPath,
            "C:\\Program Files\\quorvel\\data\\app_assets\\assets\\brand\\quorvel.ico");
  EXPECT_FALSE(component.iconOptions.isTemplate);
  EXPECT_EQ(component.iconOptions.position, "left");
  EXPECT_EQ(component.iconOptions.size, 18);
  EXPECT_EQ(component.toolTip, "quorvel \u2014 monitoring urządzenia");
  EXPECT_EQ(component.listener, &tray);
  // The tray keeps the menu with the component's identifiers.
  ASSERT_EQ(tray.menu().size(), 5u);
  EXPECT_EQ(tray.menu()[2].key, "sync");
  EXPECT_EQ(tray.menu()[2].id, 103);
  EXPECT_TRUE(window.empty());
}

TEST_F(Tray, InitializeEndsAtTheFirstFailingStep) {
  const struct {
    const char* step;
    std::vector<std::string> calls;
  } cases[] = {
      {"setIcon", {"setIcon"}},
      {"setToolTip", {"setIcon", "setToolTip"}},
      {"setContextMenu", {"setIcon", "setToolTip", "setContextMenu"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    FakeComponent failing;
    failing.failAt = c.step;
    TrayServices s = services;
    s.component = &failing;
    WindowsTray t(s);
    std::exception_ptr ended;
    t.initialize([&](std::exception_ptr e) { ended = e; });
    EXPECT_EQ(message(ended), std::string("tray: ") + c.step);
    EXPECT_EQ(failing.calls, c.calls);
    EXPECT_EQ(failing.listener, nullptr);
  }
}

TEST_F(Tray, InitializeAndWaitFromAnotherThreadRethrows) {
  std::string seen = "none";
  std::thread([&] {
    try {
      tray.initializeAndWait();
      seen = "ok";
    } catch (const std::exception& e) {
      seen = e.what();
    }
  }).join();
  EXPECT_EQ(seen, "ok");
  component.failAt = "setToolTip";
  std::thread([&] {
    try {
      tray.initializeAndWait();
      seen = "ok";
    } catch (const std::exception& e) {
      seen = e.what();
    }
  }).join();
  EXPECT_EQ(seen, "tray: setToolTip");
}

TEST_F(Tray, IconEvents) {
  initialize();
  component.calls.clear();
  tray.onTrayEvent({TrayEventKind::primaryUp});
  tray.onTrayEvent({TrayEventKind::secondaryUp});
  tray.onTrayEvent({TrayEventKind::other});
  EXPECT_TRUE(window.empty());
  EXPECT_TRUE(component.calls.empty());

  tray.onTrayEvent({TrayEventKind::primaryDown});
  EXPECT_EQ(window, std::vector<std::string>{"show"});
  EXPECT_TRUE(component.calls.empty());

  // The secondary button opens the menu and leaves the window alone.
  tray.onTrayEvent({TrayEventKind::secondaryDown});
  EXPECT_EQ(component.calls, std::vector<std::string>{"popUpContextMenu"});
  EXPECT_EQ(window, std::vector<std::string>{"show"});
}

TEST_F(Tray, ChosenItemsByTheirIdentifier) {
  initialize();
  choose("show");
  choose("hide");
  choose("hide");  // on a hidden window: just another "hide"
  EXPECT_EQ(window, (std::vector<std::string>{"show", "hide", "hide"}));
  window.clear();
  // The separator, identifiers the menu does not have, and an event
  // without one do nothing.
  tray.onTrayEvent({TrayEventKind::menuItemChosen, tray.menu()[3].id});
  tray.onTrayEvent({TrayEventKind::menuItemChosen, 9999});
  tray.onTrayEvent({TrayEventKind::menuItemChosen, 0});
  EXPECT_TRUE(window.empty());
  EXPECT_EQ(syncRuns, 0);
  EXPECT_FALSE(exitCode);
}

TEST_F(Tray, UnknownKeyDoesNothing) {
  bool ended = false;
  tray.onTrayMenuItemClick({.key = "settings", .label = "Ustawienia"},
                           [&](std::exception_ptr e) { ended = !e; });
  EXPECT_TRUE(ended);
  EXPECT_TRUE(window.empty());
  EXPECT_TRUE(component.calls.empty());
  EXPECT_EQ(syncRuns, 0);
  EXPECT_FALSE(exitCode);
}

TEST_F(Tray, SyncTwiceQuicklyRunsOneThenShowsTheWindow) {
  initialize();
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing synchronisation" : "synchronisation");
    syncRuns = 0;
    window.clear();
    choose("sync");
    choose("sync");
    EXPECT_EQ(syncRuns, 1);
    EXPECT_TRUE(tray.syncing());
    EXPECT_TRUE(window.empty());
    // From the icon nobody waits: a failure ends here without a trace.
    endSync(fails ? failure("sync") : nullptr);
    EXPECT_FALSE(tray.syncing());
    EXPECT_EQ(window, std::vector<std::string>{"show"});
    // The guard is down again.
    choose("sync");
    EXPECT_EQ(syncRuns, 2);
    endSync(nullptr);
  }
}

TEST_F(Tray, FailingSyncLeavesTheHandlerAfterTheWindowIsShown) {
  initialize();
  std::vector<std::string> order;
  services.invokeWindow = [&](const std::string& method, Done done) {
    order.push_back(method);
    done(nullptr);
  };
  std::exception_ptr ended;
  bool done = false;
  tray.onTrayMenuItemClick(tray.menu()[2], [&](std::exception_ptr e) {
    order.push_back("done");
    done = true;
    ended = e;
  });
  EXPECT_FALSE(done);
  endSync(failure("Błąd odczytu"));
  EXPECT_EQ(order, (std::vector<std::string>{"show", "done"}));
  EXPECT_EQ(message(ended), "Błąd odczytu");
  EXPECT_FALSE(tray.syncing());
}

TEST_F(Tray, SyncThatCannotStartStillShowsTheWindow) {
  initialize();
  services.synchronize = [](Done) { throw std::runtime_error("no worker"); };
  std::exception_ptr ended;
  tray.onTrayMenuItemClick(tray.menu()[2], [&](std::exception_ptr e) { ended = e; });
  EXPECT_EQ(message(ended), "no worker");
  EXPECT_EQ(window, std::vector<std::string>{"show"});
  EXPECT_FALSE(tray.syncing());
}

TEST_F(Tray, ExitRemovesTheIconThenEndsWithZero) {
  initialize();
  component.holdDestroy = true;
  choose("sync");  // a running synchronisation does not hold the exit back
  choose("exit");
  EXPECT_FALSE(exitCode);  // waits for the removal
  ASSERT_TRUE(component.heldDestroy);
  component.heldDestroy(nullptr);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(callsAtExit.back(), "destroy");
}

TEST_F(Tray, ExitAlsoWhenTheIconCannotBeRemoved) {
  initialize();
  component.failAt = "destroy";
  choose("exit");
  EXPECT_EQ(exitCode, 0);
}

TEST_F(Tray, FailingWindowCallsFailShowAndHide) {
  windowFails = true;
  std::exception_ptr shown, hidden;
  tray.show([&](std::exception_ptr e) { shown = e; });
  tray.hide([&](std::exception_ptr e) { hidden = e; });
  EXPECT_EQ(message(shown), "window channel");
  EXPECT_EQ(message(hidden), "window channel");
  EXPECT_EQ(window, (std::vector<std::string>{"show", "hide"}));
  // From the icon nobody waits.
  tray.onTrayEvent({TrayEventKind::primaryDown});
}

TEST(TrayWithoutBinding, HideFailsQuietlyAndInitializeFails) {
  TrayServices empty;
  WindowsTray tray(empty);
  std::exception_ptr hidden, initialized;
  tray.hide([&](std::exception_ptr e) { hidden = e; });
  tray.hide();
  tray.initialize([&](std::exception_ptr e) { initialized = e; });
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(initialized);
}

}  // namespace
}  // namespace quorvel::ui
