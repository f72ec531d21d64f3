// Test application library for the real host: the application's own root
// in its registered form, over services that answer from the UI fixtures,
// photographed from the X display. Writes to QUORVEL_VIEW_TEST_LOG and puts
// PNG files into QUORVEL_VIEW_TEST_SHOTS:
//   - like the interactive start, it hands its root over only after a while
//     (the tray and agent set-up), and logs whether the host's window stayed
//     hidden until then and which frames existed when it was shown;
//   - page-top.png, with the status card's border measured on its four sides;
//   - focused-button.png, with "Synchronizuj teraz" compared focused and not;
//   - page-bottom.png (scrolled to the end) and dialog.png (the disconnect
//     confirmation).
// Lines "check <name> ok ..." or "check <name> FAIL ..." give the verdicts;
// "screens done" ends the run.
#include <windows.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "quorvel/engine/application.h"
#include "quorvel/engine/view.h"
#include "toolkit/widgets.h"
#include "toolkit/win32/engine_view.h"
#include "toolkit/testing/view_test_log.h"
#include "toolkit/win32/gdi_plus.h"
#include "toolkit/win32/renderer.h"
#include "ui/brand.h"
#include "ui/registration_page.h"

namespace {

using namespace quorvel;
using namespace quorvel::tk;

// An unset variable reads as an empty string, so callers can join paths without testing for null.
std::wstring environment(const wchar_t* name) {
  const wchar_t* v = _wgetenv(name);
  return v ? v : L"";
}

using quorvel::tk::testing::logLine;

// The verdict only goes to the log. A failed check does not stop the run, so the later steps still
// give theirs.
void check(const std::string& name, bool ok, const std::string& detail) {
  logLine("check " + name + (ok ? " ok " : " FAIL ") + detail);
}

// Reads the whole file in pieces of up to 4096 bytes, in binary mode so that the parser gets the
// bytes unchanged. A file that is absent or empty gives an empty object instead of an error.
Json fixture(const wchar_t* name) {
  std::wstring path = environment(L"QUORVEL_VIEW_TEST_FIXTURES") + L"\\" + name;
  std::string text;
  if (FILE* f = _wfopen(path.c_str(), L"rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text.empty() ? Json::object() : Json::parse(text);
}

class FixtureServices final : public ui::RegistrationServices {
 public:
  std::optional<std::string> readRecord() override {
    // A stored record is what puts the screen into its registered form; it is handed over as JSON
    // text, as readRecord() returns a string.
    return Json{{"server", "https://localhost:9"}, {"token", "qvagent.test"}, {"enabled", true},
                {"lastSuccess", "2025-01-15T09:20:30.481Z"}}
        .dump();
  }
  bool synchronize() override { return true; }
  std::string registrationServer() override { return "https://localhost:9"; }
  std::string serverOrigin(const std::string& address) override { return address; }
  std::unique_ptr<ui::EnrolmentClient> openClient(const std::string&) override {
    throw ApiException("Brak połączenia z serwerem.");
  }
  void configureBackground(const std::string&, const std::string&) override {}
  void disableBackground() override {}
  Json collectReport() override { return fixture(L"report.json"); }
  Json collectCapacity() override { return Json::object(); }
  Json collectPhone() override { return Json::object(); }
  Json monitoringSummary() override { return fixture(L"summary.json"); }
  std::string normalizeCode(const std::string& code) override { return code; }
  void hideWindow() override {}
};

// The host's top-level window of this process.
HWND hostWindow() {
  // EnumWindows takes a plain function, so the lambda cannot capture and reaches this struct
  // through the LPARAM. The result stays null while the process has no such window.
  struct Search {
    DWORD pid;
    HWND found = nullptr;
  } search{GetCurrentProcessId()};
  EnumWindows(
      [](HWND h, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        wchar_t name[64] = {};
        GetClassNameW(h, name, 64);
        // Both tests are needed, because another process may have a window of the same class.
        // Returning FALSE ends the enumeration at the first match.
        if (pid == s->pid && std::wstring(name) == L"HOST_WIN32_WINDOW") {
          s->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Expects width × height pixels, rows from the top without gaps. Returns false when GDI+ does not
// start, when no PNG encoder is listed or when the file cannot be written.
bool savePng(const std::vector<std::uint32_t>& pixels, int width, int height, const std::wstring& path) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
  bool ok = false;
  {
    // GetImageEncoders fills one block that holds the ImageCodecInfo array and the strings it
    // points to, so the buffer has the size in bytes asked for here, not n entries.
    UINT n = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&n, &size);
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(n, size, codecs);
    for (UINT i = 0; i < n && !ok; ++i)
      if (std::wstring(codecs[i].MimeType) == L"image/png") {
        // The bitmap works on the caller's pixels without copying them, and the cast is there only
        // because the constructor takes a non-const pointer. It lives inside the loop body, so it
        // is destroyed before GdiplusShutdown, as GDI+ requires.
        Gdiplus::Bitmap image(width, height, width * 4, PixelFormat32bppRGB,
                              reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(pixels.data())));
        ok = image.Save(path.c_str(), &codecs[i].Clsid, nullptr) == Gdiplus::Ok;
      }
  }
  Gdiplus::GdiplusShutdown(token);
  return ok;
}

// A copy of the display's pixels in a screen rectangle, 0x00RRGGBB each.
struct Capture {
  RECT at{};
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;

  explicit Capture(RECT r) : at(r), width(r.right - r.left), height(r.bottom - r.top) {
    // From the top-level window's own surface (child controls included),
    // which does not depend on what the X server lets a reader see.
    HWND top = GetAncestor(WindowFromPoint(POINT{r.left, r.top}), GA_ROOT);
    // The rectangle is in screen coordinates, but the window's DC counts from its client area, so
    // the origin has to be converted before the copy.
    POINT origin{r.left, r.top};
    ScreenToClient(top, &origin);
    HDC screen = GetDC(top);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so the old one
    // goes back first.
    SelectObject(dc, old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height asks for rows from the top down, which lets at_() find a pixel at y *
    // width + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    pixels.assign(std::size_t(width) * std::size_t(height), 0);
    GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
    // The fourth byte carries no colour; clearing it makes the values comparable with colours
    // written as 0x00RRGGBB.
    for (auto& v : pixels) v &= 0xFFFFFF;
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(top, screen);
  }
  // Screen coordinates.
  std::uint32_t at_(int x, int y) const {
    x -= at.left;
    y -= at.top;
    // Outside the capture the answer has its top byte set, which no stored pixel has.
    // channelDistance looks at the lower three bytes only and so takes it for white.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
    return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
  }
  bool save(const std::wstring& path) const { return savePng(pixels, width, height, path); }
};

// The largest difference in one colour channel, not the sum: 0x102030 against 0x122530 differs by
// 2, 5 and 0, which gives 5.
int channelDistance(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return d;
}

// Set at the start of runApp, before the root is handed over, because started() and its message
// hook read it.
engine::Engine runningEngine;

// Goes through the pictures one step per timer tick. A step often only causes a change (focus,
// scrolling, a dialog) and the next one photographs it, so the window can repaint in between.
class Screens {
 public:
  Screens(App& app, win32::Renderer& renderer) : app_(app), renderer_(renderer) {}

  void tick() {
    switch (step_) {
      case 0:
        // Leaving without advancing step_ repeats this step on the next tick.
        if (!ready()) return;
        // Counts the ticks on which the page was ready: the first three only wait, the fourth
        // takes the picture.
        if (++settle_ < 4) return;
        topOfPage();
        break;
      case 1:
        unfocusedButton();
        break;
      case 2:
        focusedButton();
        break;
      case 3:
        // A distance far beyond the page's length, meant to reach the end whatever the content;
        // the picture follows on the next tick.
        if (Element* sv = first<ScrollView>()) ScrollView::scrollBy(*sv, 1e6);
        break;
      case 4:
        shoot(L"page-bottom.png");
        if (Element* b = button(ui::texts::kDisconnect)) Button::activate(*b);
        break;
      case 5:
        check("dialog", app_.dialogCount() == 1, "open");
        shoot(L"dialog.png");
        app_.closeDialog(false);
        break;
      case 6:
        logLine("screens done");
        engine::exitProcess(0);
        return;
    }
    ++step_;
  }

 private:
  // The first element in visiting order whose widget is a W, or null. The visit goes on after a
  // match, so the test of `found` keeps a later one from replacing it.
  template <class W>
  Element* first() {
    Element* found = nullptr;
    app_.visit([&](Element& e) {
      if (!found && e.widgetAs<W>()) found = &e;
    });
    return found;
  }
  Element* button(const std::string& label) {
    Element* found = nullptr;
    app_.visit([&](Element& e) {
      auto* b = e.widgetAs<Button>();
      if (!found && b && b->label == label) found = &e;
    });
    return found;
  }
  // Ready means that the host's window is visible, no progress bar is left, and both the
  // application list's heading and the send button are in the tree. The photographs would
  // otherwise catch a half-loaded page.
  bool ready() {
    HWND top = GetAncestor(renderer_.hwnd(), GA_ROOT);
    if (!top || !IsWindowVisible(top) || first<LinearProgress>()) return false;
    bool apps = false;
    app_.visit([&](Element& e) {
      // rfind with position 0 tests only the start of the text, so the number after the bracket
      // may be anything.
      if (auto* t = e.widgetAs<Text>(); t && t->text.rfind("Zainstalowane aplikacje (", 0) == 0) apps = true;
    });
    return apps && button(ui::texts::kSendNow) != nullptr;
  }
  RECT window() const {
    RECT r{};
    GetClientRect(renderer_.hwnd(), &r);
    // The two corners of the RECT are passed as two points, which turns client into screen
    // coordinates.
    MapWindowPoints(renderer_.hwnd(), nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // A rectangle of the view (logical pixels) on the screen, in whole device pixels.
  RECT onScreen(const Rect& r) const {
    double s = renderer_.scale();
    // Each edge is rounded by itself, so rectangles that touch in logical pixels also touch on the
    // screen. At scale 1.5 the edges 10 and 21 become 15 and 32, a width of 17.
    RECT out{LONG(std::lround(r.x * s)), LONG(std::lround(r.y * s)), LONG(std::lround(r.right() * s)),
             LONG(std::lround(r.bottom() * s))};
    MapWindowPoints(renderer_.hwnd(), nullptr, reinterpret_cast<POINT*>(&out), 2);
    return out;
  }
  void shoot(const wchar_t* name) {
    Capture shot(window());
    std::wstring path = environment(L"QUORVEL_VIEW_TEST_SHOTS") + L"\\" + name;
    check(std::string("screenshot ") + fromWide(name), shot.save(path), "");
  }

  void topOfPage() {
    logLine("scale " + std::to_string(renderer_.scale()));
    shoot(L"page-top.png");
    // The status card: its border's pixels met crossing each side.
    Element* card = first<Card>();
    if (!card) return check("card border", false, "no card");
    // The element's rectangle includes the card's margin, while the border is drawn inside it.
    RECT r = onScreen(card->rect.deflate(card->theme().card.margin));
    Capture shot(window());
    const std::uint32_t border = ui::brand::outline & 0xFFFFFF;
    // Walks 11 pixels along (dx, dy), from 3 before the given point to 7 past it, and counts those
    // within 6 of the border colour in every channel. The count is the border's thickness in
    // device pixels.
    auto across = [&](int x, int y, int dx, int dy) {
      int n = 0;
      for (int i = -3; i < 8; ++i) n += channelDistance(shot.at_(x + dx * i, y + dy * i), border) <= 6;
      return n;
    };
    int midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
    // Each walk starts outside the card and goes inward at the middle of a side, away from the
    // corners. The right and bottom edges of a RECT are exclusive, so the last pixel of the card
    // is one before them.
    int left = across(r.left, midY, 1, 0), right = across(r.right - 1, midY, -1, 0);
    int top = across(midX, r.top, 0, 1), bottom = across(midX, r.bottom - 1, 0, -1);
    // At least one pixel is expected at any scale; a width of 1 at scale 1.5 rounds to 2.
    int want = std::max(1, int(std::lround(card->theme().card.borderWidth * renderer_.scale())));
    char around[160];
    // The colours around the left edge go to the log, so that a wrong count can be understood
    // without the picture.
    std::snprintf(around, sizeof around, "card at %ld,%ld-%ld,%ld colours %06x %06x %06x %06x", r.left, r.top, r.right,
                  r.bottom, shot.at_(r.left - 1, midY), shot.at_(r.left, midY), shot.at_(r.left + 1, midY),
                  shot.at_(r.left + 2, midY));
    logLine(around);
    check("card border", left == want && right == want && top == want && bottom == want,
          "left=" + std::to_string(left) + " top=" + std::to_string(top) + " right=" + std::to_string(right) +
              " bottom=" + std::to_string(bottom) + " want=" + std::to_string(want));
  }

  // Prepares the comparison that focusedButton() finishes on the next tick, through buttonAt_ and
  // plain_. Without the button plain_ stays null, and that step then reports the failure.
  void unfocusedButton() {
    Element* b = button(ui::texts::kSendNow);
    if (!b) return;
    // The order matters: the focus leaves the button and pending painting is done before the plain
    // picture is taken. Only then does the button get the focus, and it has until the next tick to
    // show it.
    SetFocus(renderer_.hwnd());
    UpdateWindow(renderer_.hwnd());
    buttonAt_ = onScreen(b->rect);
    plain_ = std::make_unique<Capture>(buttonAt_);
    SetFocus(renderer_.controlFor(b->id()));
  }

  void focusedButton() {
    Element* b = button(ui::texts::kSendNow);
    if (!b || !plain_) return check("focused button", false, "no button");
    // Taken from the stored rectangle and not from a new layout, so that equal indices mean the
    // same place on the screen.
    Capture focused(buttonAt_);
    int differ = 0;
    for (std::size_t i = 0; i < focused.pixels.size() && i < plain_->pixels.size(); ++i)
      differ += channelDistance(focused.pixels[i], plain_->pixels[i]) > 60;
    // At least a ring's worth: half the button's perimeter in pixels.
    int want = (focused.width + focused.height);
    check("focused button", GetFocus() == renderer_.controlFor(b->id()) && differ >= want,
          "differing=" + std::to_string(differ) + " want>=" + std::to_string(want));
    shoot(L"focused-button.png");
  }

  App& app_;
  win32::Renderer& renderer_;
  int step_ = 0, settle_ = 0;
  RECT buttonAt_{};
  std::unique_ptr<Capture> plain_;
};

void started(App& app, win32::Renderer& renderer) {
  // Static because the timer goes on calling tick() after this function has returned.
  static Screens screens(app, renderer);
  static Subscription ticks = app.startPeriodic(300'000, [] { screens.tick(); });
  // The host shows its window from inside the view's frame.
  static App* tree = &app;
  static win32::Renderer* view = &renderer;
  QuorvelViewAddTopLevelMessageHook(
      engine::viewOf(runningEngine).handle(),
      [](void*, uint32_t message, uintptr_t wparam, intptr_t, intptr_t*, void*) -> int {
        static bool logged = false;
        // A nonzero wparam means the window is being shown, not hidden; only the first such
        // message is judged.
        if (message == WM_SHOWWINDOW && wparam && !logged) {
          logged = true;
          std::uint64_t frames = engine::viewOf(runningEngine).frameCount();
          // The view, the widget tree and the renderer must each have produced a frame by now, or
          // the window would appear empty.
          check("first shown frame", frames >= 1 && tree->frameCount() >= 1 && view->paintedFrames() >= 1,
                "view-frames=" + std::to_string(frames) + " tree-frames=" + std::to_string(tree->frameCount()) +
                    " painted=" + std::to_string(view->paintedFrames()));
        }
        return 0;
      },
      nullptr);
}

void runApp(engine::Engine engine, std::vector<std::string>) {
  runningEngine = engine;
  logLine("entry");
  // As the interactive start sets up the tray and starts the agent first:
  // the window must stay hidden until the screen is there.
  bool hidden = true;
  // Looks 15 times, 100 ms apart, so the root is held back for about 1.5 seconds. One sight of a
  // visible window is enough to fail; a window that does not exist yet counts as hidden.
  for (int i = 0; i < 15; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    HWND top = hostWindow();
    if (top && IsWindowVisible(top)) hidden = false;
  }
  check("hidden before the screen", hidden, "");
  win32::EngineViewOptions options;
  options.onStarted = &started;
  // The services and the runner are installed before the root widget is made, so the registration
  // screen finds them when it is built.
  auto makeRoot = [engine]() -> WidgetPtr {
    ui::RegistrationEnvironment environment;
    environment.services = std::make_shared<FixtureServices>();
    environment.runner = std::make_shared<ui::ThreadTaskRunner>(win32::mainThreadPoster(engine));
    ui::setRegistrationEnvironment(std::move(environment));
    return make<ui::QuorvelApp>();
  };
  // Without a posted root started() never sets up the steps, so this line in the log explains an
  // absent "screens done".
  if (!win32::runOnEngineView(engine, makeRoot, options)) logLine("not posted");
}

}  // namespace

QUORVEL_APPLICATION_ENTRY(runApp)
