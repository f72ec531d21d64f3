// Test application library for the real host showing the application's own
// root (brand theme, registration screen) through runOnEngineView,
// over services that answer without a server: not registered, empty
// reports; a registration fails after a moment, as without a network. Writes
// to QUORVEL_VIEW_TEST_LOG: the lifecycle states, the code field's place on
// screen and its text as it changes, each registration attempt, which
// control has the keyboard focus as it moves, and where the focus is when
// an operation ends. Once the text ends in "HIDE" the window is hidden
// through the host's window channel, and once the tree has seen itself
// hidden the process ends.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/errors.h"
#include "common/text.h"
#include "quorvel/engine/application.h"
#include "quorvel/engine/method_channel.h"
#include "quorvel/engine/view.h"
#include "toolkit/widgets.h"
#include "toolkit/win32/engine_view.h"
#include "toolkit/testing/view_test_log.h"
#include "toolkit/win32/renderer.h"
#include "ui/brand.h"
#include "ui/registration_page.h"

namespace {

using namespace quorvel;
using namespace quorvel::tk;

using quorvel::tk::testing::lifecycleName;
using quorvel::tk::testing::logLine;

engine::Engine runningEngine;

void hideWindow() {
  static auto* channel = new engine::MethodChannel(runningEngine.messenger(), "zz.quorvel/window");
  channel->invokeMethod("hide");
}

class QuietServices final : public ui::RegistrationServices {
 public:
  std::optional<std::string> readRecord() override { return std::nullopt; }
  bool synchronize() override { return false; }
  std::string registrationServer() override { return "https://localhost:9"; }
  std::string serverOrigin(const std::string& address) override { return address; }
  std::unique_ptr<ui::EnrolmentClient> openClient(const std::string&) override {
    static int attempts = 0;  // on the workers, one at a time
    logLine("attempt " + std::to_string(++attempts));
    Sleep(300);
    throw ApiException("Brak połączenia z serwerem.");
  }
  void configureBackground(const std::string&, const std::string&) override {}
  void disableBackground() override {}
  Json collectReport() override { return Json::object(); }
  Json collectCapacity() override { return Json::object(); }
  Json collectPhone() override { return Json::object(); }
  Json monitoringSummary() override { return Json::object(); }
  std::string normalizeCode(const std::string& code) override { return code; }
  void hideWindow() override { ::hideWindow(); }
};

Element* codeField(App& app) {
  Element* field = nullptr;
  app.visit([&](Element& e) {
    if (e.widget().key == ui::kCodeFieldKey) field = &e;
  });
  return field;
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

// The control that has the native keyboard focus: a button's label (or
// tooltip), a field's key, "view" for the view itself.
std::string focusName(App& app, win32::Renderer& renderer) {
  HWND focus = GetFocus();
  if (!focus) return "none";
  if (focus == renderer.hwnd()) return "view";
  std::string name = "other";
  app.visit([&](Element& e) {
    if (renderer.controlFor(e.id()) != focus) return;
    if (auto* b = e.widgetAs<Button>()) name = b->label.empty() ? b->tooltip : b->label;
    else name = e.widget().key;
  });
  return name;
}

void started(App& app, win32::Renderer& renderer) {
  logLine("started view-frames=" + std::to_string(engine::viewOf(runningEngine).frameCount()));
  static Subscription lifecycle, poll;
  static bool shown = false, ending = false;
  static std::string text;
  lifecycle = app.onLifecycle([&app, &renderer](Lifecycle state) {
    logLine(std::string("lifecycle ") + lifecycleName(state));
    if (state == Lifecycle::resumed) logLine("window " + rectText(renderer.hwnd(), true));
    if (state == Lifecycle::resumed || state == Lifecycle::inactive) shown = true;
    if (state == Lifecycle::hidden && shown && !ending) {
      ending = true;
      static Subscription end = app.startTimer(300'000, [] {
        logLine("exit");
        engine::exitProcess(0);
      });
    }
  });
  // The form shows once the stored record has been read on a worker.
  poll = app.startPeriodic(50'000, [&app, &renderer] {
    static bool placed = false, wasEnabled = false;
    static std::string focus;
    Element* field = codeField(app);
    if (!field) return;
    HWND control = renderer.controlFor(field->id());
    if (!placed && control && IsWindowVisible(control)) {
      placed = true;
      logLine("field " + rectText(control, false));
    }
    const std::string now = focusName(app, renderer);
    if (now != focus) logLine("focus " + now);
    focus = now;
    const bool enabled = control && IsWindowEnabled(control);
    if (enabled && !wasEnabled && placed) logLine("operation ended focus=" + now);
    wasEnabled = enabled;
    const std::string typed = TextField::controller(*field).text();
    if (typed == text) return;
    text = typed;
    logLine("changed " + text);
    if (text.size() >= 4 && asciiLower(text.substr(text.size() - 4)) == "hide") hideWindow();
  });
}

void runApp(engine::Engine engine, std::vector<std::string>) {
  runningEngine = engine;
  logLine("entry");
  win32::EngineViewOptions options;
  options.onStarted = &started;
  auto makeRoot = [engine]() -> WidgetPtr {
    ui::RegistrationEnvironment environment;
    environment.services = std::make_shared<QuietServices>();
    environment.runner = std::make_shared<ui::ThreadTaskRunner>(win32::mainThreadPoster(engine));
    ui::setRegistrationEnvironment(std::move(environment));
    // QuorvelApp's own home is still a placeholder: the same root with the screen itself.
    return make<Application>(ui::QuorvelApp::kTitle, ui::QuorvelBrand::theme(), make<ui::RegistrationPage>());
  };
  if (!win32::runOnEngineView(engine, makeRoot, options)) logLine("not posted");
}

}  // namespace

QUORVEL_APPLICATION_ENTRY(runApp)
