// Test application library for the real host: a page with one text field
// shown through runOnEngineView. It writes what happens to the file named
// by QUORVEL_VIEW_TEST_LOG, one line each: the field's place on screen, the
// lifecycle states, the text typed, the submitted text. Submitting "hide"
// hides the window through the host's window channel; once the tree has
// seen itself hidden the process ends. When first shown it also sends the
// window WM_FONTCHANGE (the fonts are reloaded), posts from a worker
// thread back to the main thread, and gives the foreground to another
// window for a moment.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "common/text.h"
#include "quorvel/engine/application.h"
#include "quorvel/engine/method_channel.h"
#include "quorvel/engine/view.h"
#include "toolkit/widgets.h"
#include "toolkit/win32/engine_view.h"
#include "toolkit/testing/view_test_log.h"
#include "toolkit/win32/renderer.h"

namespace {

using namespace quorvel;
using namespace quorvel::tk;

using quorvel::tk::testing::lifecycleName;
using quorvel::tk::testing::logLine;

engine::Engine runningEngine;
HWND otherWindow = nullptr;

void hideWindow() {
  static auto* channel = new engine::MethodChannel(runningEngine.messenger(), "zz.quorvel/window");
  channel->invokeMethod("hide");
}

WidgetPtr testRoot() {
  Theme theme = Theme::material3(*lightSchemeFromSeed(0xFF1769D2), "DM Sans");
  theme.scaffoldBackground = 0xFFF4F7FC;
  auto field = std::make_shared<TextField>(TextFieldOptions{
      .label = "Kod rejestracyjny",
      .hint = "QV-ABCD-EFGH-JKLM",
      .onChanged = [](const std::string& text) { logLine("changed " + text); },
      .onSubmitted =
          [](const std::string& text) {
            logLine("submitted " + text);
            if (text == "hide") hideWindow();
          },
  });
  field->key = "field";
  auto body = make<Padding>(EdgeInsets::all(24),
                            make<Column>(Widgets{make<Text>("Widok silnika"), WidgetPtr(field)}, 16));
  return make<Application>("quorvel", theme,
                           make<Page>(make<AppBar>(make<Text>("quorvel"), Widgets{}), body));
}

std::string rectText(HWND window, bool client) {
  RECT r{};
  if (client) {
    GetClientRect(window, &r);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  } else {
    GetWindowRect(window, &r);
  }
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
         " " + std::to_string(r.bottom - r.top);
}

std::string fontText(App& app) {
  auto* fonts = dynamic_cast<win32::Fonts*>(&app.measurer());
  if (!fonts) return "none";
  ResolvedStyle body;
  body.family = "DM Sans";
  body.size = 16;
  return "generation=" + std::to_string(engine::viewOf(runningEngine).fontGeneration()) +
         " family=" + fromWide(fonts->familyName(body)) +
         " width=" + std::to_string(static_cast<int>(fonts->width("Widok silnika", body)));
}

// The system's fonts change, and a worker's result comes back.
void onFirstShown(App& app) {
  logLine("fonts before " + fontText(app));
  SendMessageW(GetAncestor(static_cast<HWND>(engine::viewOf(runningEngine).nativeWindow()), GA_ROOT),
               WM_FONTCHANGE, 0, 0);
  static Subscription check = app.startTimer(500'000, [&app] {
    logLine("fonts after " + fontText(app));
    // Another window takes the foreground: the tree turns inactive.
    otherWindow = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 1000, 850, 200, 100,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(otherWindow);
  });
  std::thread([] {
    const bool posted = win32::postToMainThread(runningEngine, [] {
      logLine(std::string("worker result on the main thread: ") +
              (runningEngine.isMainThread() ? "yes" : "no"));
    });
    if (!posted) logLine("worker result not posted");
  }).detach();
}

void started(App& app, win32::Renderer& renderer) {
  logLine("started view-frames=" + std::to_string(engine::viewOf(runningEngine).frameCount()));
  static Subscription lifecycle;
  static bool shown = false, ending = false;
  lifecycle = app.onLifecycle([&app, &renderer](Lifecycle state) {
    logLine(std::string("lifecycle ") + lifecycleName(state));
    if (state == Lifecycle::resumed) {
      Element* field = nullptr;
      app.visit([&](Element& e) {
        if (e.widget().key == "field") field = &e;
      });
      if (HWND control = field ? renderer.controlFor(field->id()) : nullptr) {
        logLine("field " + rectText(control, false));
      }
      logLine("window " + rectText(renderer.hwnd(), true));
    }
    if (state == Lifecycle::inactive && otherWindow) {
      static Subscription back = app.startTimer(200'000, [&renderer] {
        DestroyWindow(std::exchange(otherWindow, nullptr));
        SetForegroundWindow(GetAncestor(renderer.hwnd(), GA_ROOT));
        logLine("focus back");
      });
    }
    if ((state == Lifecycle::resumed || state == Lifecycle::inactive) && !shown) {
      shown = true;
      onFirstShown(app);
    }
    if (state == Lifecycle::hidden && shown && !ending) {
      // Hidden after it was shown: the end of the run.
      ending = true;
      static Subscription end = app.startTimer(300'000, [] {
        logLine("exit");
        engine::exitProcess(0);
      });
    }
  });
}

void runApp(engine::Engine engine, std::vector<std::string>) {
  runningEngine = engine;
  logLine("entry");
  win32::EngineViewOptions options;
  options.onStarted = &started;
  if (!win32::runOnEngineView(engine, &testRoot, options)) logLine("not posted");
}

}  // namespace

QUORVEL_APPLICATION_ENTRY(runApp)
