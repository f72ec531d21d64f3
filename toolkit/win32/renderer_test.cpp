/*
 * Drives a Renderer on real Win32 windows and compares what the widget tree says with what the
 * native controls, the keyboard focus and the pixels show. Most tests share a fixture that builds
 * one gallery tree, with the view as a child of a shown top-level window; the later tests build
 * smaller trees for a hidden window, live regions, an owner that supplies the DPI, and a form that
 * disables itself. Input arrives either as messages sent straight to a window or as key presses
 * made on the display through xdotool, and then the queue has to be pumped before anything is
 * checked. Objects are set up as COM, Fonts, App, parent window, Renderer, and the Renderer goes
 * first at the end because it holds references to the App and the Fonts.
 */
#include "toolkit/win32/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <commctrl.h>

#include "common/text.h"
#include "toolkit/testing/win32_test_support.h"
#include "toolkit/widgets.h"
#include "toolkit/win32/gdi_plus.h"

namespace quorvel::tk::win32 {
namespace {

using testing::pumpMessages;
using testing::xdotool;

std::vector<std::wstring> fontFiles() { return testing::brandFontFiles(); }

// Fixed colours, so that the pixel checks have known values to compare: 0x1769D2 for the focused
// border and 0xF4F7FC for the page background. The last pair of the input theme is the 2-pixel
// focused border that the screenshot test samples.
Theme galleryTheme() {
  Theme t = Theme::material3(*lightSchemeFromSeed(0xFF1769D2), "DM Sans");
  t.colors.primary = 0xFF1769D2;
  t.colors.surface = 0xFFFFFFFF;
  t.colors.onSurface = 0xFF26364B;
  t.text = TextTheme::material2021().apply(0xFF26364B, 0xFF102F61);
  t.scaffoldBackground = 0xFFF4F7FC;
  t.appBar = {0xFFFFFFFF, 0xFF102F61, 0, false, 64};
  t.input = {0xFFFFFFFF, 0xFF64748B, 0xFF44474E, 12, 0xFFDCE5F1, 1, 0xFF1769D2, 2};
  t.filledButton.radius = 12;
  t.outlinedButton = {12, 0, 52, 0xFFDCE5F1, 1};
  t.card = {0xFFFFFFFF, 0, 16, 0xFFDCE5F1, 1, 4};
  return t;
}

HWND topWindow() { return testing::showTopWindow(L"QuorvelRendererTest"); }

// What the display shows (native controls included), as a PNG.
bool saveScreen(HWND window, const std::wstring& path) {
  RECT r;
  // Gives screen coordinates, which is what the copy needs, since its source is the DC of the
  // whole screen. Anything lying over the window is copied too.
  GetWindowRect(window, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  // The bitmap has to leave the DC before GDI+ wraps it: Bitmap's HBITMAP constructor must not be
  // given a bitmap that is still selected into a DC.
  SelectObject(mem, old);
  bool ok = false;
  {
    // The inner block ends the GDI+ object's life before the HBITMAP it was made from is deleted.
    Gdiplus::Bitmap shot(bmp, nullptr);
    CLSID png{};
    UINT n = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&n, &size);
    // `size` is in bytes and larger than n structures, because the strings the entries point to,
    // such as MimeType, lie in the same buffer. The buffer must therefore outlive the loop.
    std::vector<BYTE> buf(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
    Gdiplus::GetImageEncoders(n, size, codecs);
    for (UINT i = 0; i < n; ++i)
      if (std::wstring(codecs[i].MimeType) == L"image/png") png = codecs[i].Clsid;
    ok = shot.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
  }
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return ok;
}

// What the gallery's callbacks leave behind for a test to read. The widgets capture it by
// reference, so it has to outlive the tree.
struct Probe {
  std::string submitted;
  int pressed = 0;
  // Looked up when the button is pressed, not when the tree is built, so a test can set it after
  // the fixture has made the gallery. Empty means the press does nothing.
  std::function<void()> onDisconnect;
};

// Builds the tree whose order the tests index into. The Button elements come out as 0 the app
// bar's icon button, 1 the filled button that counts presses, 2 the outlined one, 3 the disabled
// one and 4 the text button that calls onDisconnect. Adding or moving a button shifts these
// numbers in several tests; the tile has a native control but is not counted as a Button.
WidgetPtr gallery(Probe& probe, std::shared_ptr<TextEditingController> controller) {
  auto t = galleryTheme();
  TextStyle word{25, 800, 0xFF102F61, std::nullopt}, stop{25, 800, 0xFFE53935, std::nullopt};
  auto wordmark = make<Row>(Widgets{make<Image>("assets/brand/quorvel-logo.png", 32, 32, "logo"),
                                    make<SizedBox>(8, std::nullopt), make<Text>("quorvel", word), make<Text>(".", stop)},
                            0, CrossAxis::center, MainSize::min);
  // upperCase leaves the stored text as typed: the typing test enters "qv-1" and expects the same
  // lower-case string from the controller and from onSubmitted.
  auto field = std::make_shared<TextField>(TextFieldOptions{
      .controller = controller,
      .label = "Kod rejestracyjny",
      .hint = "QV-ABCD-EFGH-JKLM",
      .upperCase = true,
      .onSubmitted = [&probe](const std::string& v) { probe.submitted = v; }});
  field->key = "field";
  auto tile = std::make_shared<ExpansionTile>(
      make<Icon>(icons::history), make<Text>("Ostatnie zdarzenia", t.text.titleSmall),
      make<Text>("2 ostatnich zapisów", TextStyle{12}),
      Widgets{make<ListRow>(make<Icon>(icons::warningAmber, 24, 0xFFEF6C00), make<Text>("Bateria", TextStyle{12}),
                            make<Text>("Niski poziom\n2025-01-15 11:20:30.123", TextStyle{11})),
              make<ListRow>(make<Icon>(icons::infoOutline, 24, 0xFF1769D2), make<Text>("System", TextStyle{12}),
                            make<Text>("Aktualizacja\n2025-01-15 11:20:30.123456", TextStyle{11}))});
  tile->key = "tile";
  // The screenshot test repeats these numbers: with size 44 and stroke 5, the middle of the stroke
  // lies (44 - 5) / 2 = 19.5 from the centre.
  auto ring = std::make_shared<Ring>(0.75, make<Text>("75%", TextStyle{11}), 44, 5, 0xFFE3EAF4);
  ring->key = "ring";
  auto card = make<Card>(make<Padding>(
      EdgeInsets::all(16),
      make<Row>(Widgets{ring, make<SizedBox>(12, std::nullopt),
                        make<Expanded>(make<Text>("Zajęte: 12.0 GB\nWolne: 4.0 GB\nRazem: 16.0 GB",
                                                  TextStyle{11, std::nullopt, std::nullopt, 1.35}))})));
  auto body = make<Column>(
      Widgets{make<Center>(make<Image>("assets/brand/quorvel-logo.png", 96, 96, "logo")),
              make<Text>("Urządzenie zarejestrowane", t.text.headlineSmall, TextAlign::center),
              make<LinearProgress>(),
              make<Box>(BoxStyle{0xFFFFFFFF, 0xFF1769D2, 1, 12, EdgeInsets::all(12)},
                        make<Text>("Dane zostały wysłane.", TextStyle{}, TextAlign::center), true),
              field,
              make<FilledButton>("Zarejestruj urządzenie", [&probe] { ++probe.pressed; }),
              make<OutlinedButton>("Skanuj Data Matrix", [] {}, icons::documentScanner),
              make<FilledButton>("Synchronizuj teraz", nullptr, icons::sync),
              card,
              halves(make<Text>("Nazwa", TextStyle{12, std::nullopt, 0xFF7184A0}),
                     make<Text>("Brak odczytu", TextStyle{12, 500, 0xFF96A4B7}), 12),
              make<Card>(tile),
              make<TextButton>("Odłącz urządzenie", [&probe] {
                if (probe.onDisconnect) probe.onDisconnect();
              }),
              make<Text>("Zamknięcie okna ukrywa aplikację w tray.", t.text.bodySmall, TextAlign::center)},
      12, CrossAxis::stretch);
  auto page = make<Page>(
      make<AppBar>(wordmark, Widgets{make<IconButton>(icons::minimize, [] {}, "Ukryj w tray")}),
      make<ScrollView>(make<MaxWidth>(560, make<Padding>(EdgeInsets::all(24), body))));
  return make<Application>("quorvel", t, page);
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the fonts and the renderer, whose image loading goes through WIC and so needs
    // COM on this thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    fonts = std::make_unique<Fonts>(fontFiles());
    controller = std::make_shared<TextEditingController>();
    // The App measures text with the same Fonts object that the Renderer is given below; layout
    // and painting would disagree about widths otherwise.
    app = std::make_unique<App>(gallery(probe, controller), systemClock(), *fonts);
    top = topWindow();
    RECT rc;
    // The view fills the client area, so its size is taken from the real window and not from the
    // size asked for at creation.
    GetClientRect(top, &rc);
    RendererOptions o;
    // Asset names in the tree already start with "assets/", so the root is the folder above that
    // one.
    o.assetRoot = toWide(QUORVEL_SOURCE_DIR);
    o.onFirstFrame = [this] { ++firstFrames; };
    renderer = std::make_unique<Renderer>(top, rc.right, rc.bottom, *app, *fonts, o);
    // Lets the first frame run before the test body, which expects native controls to exist and
    // firstFrames to be 1.
    pumpMessages(200);
  }
  void TearDown() override {
    // The reverse of SetUp: the view goes before the App it refers to and before its parent
    // window, and the fonts, used by both App and Renderer, go last, still ahead of
    // CoUninitialize.
    renderer.reset();
    app.reset();
    DestroyWindow(top);
    fonts.reset();
    CoUninitialize();
  }
  // Walks the whole tree and keeps the last match, so keys have to be unique in it for the result
  // to be clear. Null when no widget has the key.
  Element* byKey(const std::string& k) {
    Element* found = nullptr;
    app->visit([&](Element& e) {
      if (e.widget().key == k) found = &e;
    });
    return found;
  }
  // Elements whose widget is a W, in the order App::visit reaches them. Dialog buttons are
  // included while a dialog is open, so fixed indexes are used with the gallery alone.
  template <class W>
  std::vector<Element*> all() {
    std::vector<Element*> out;
    app->visit([&](Element& e) {
      if (e.widgetAs<W>()) out.push_back(&e);
    });
    return out;
  }
  std::wstring className(HWND h) {
    wchar_t n[64] = {};
    GetClassNameW(h, n, 64);
    return n;
  }

  Probe probe;
  std::shared_ptr<TextEditingController> controller;
  std::unique_ptr<Fonts> fonts;
  std::unique_ptr<App> app;
  std::unique_ptr<Renderer> renderer;
  HWND top = nullptr;
  int firstFrames = 0;
};

TEST_F(RendererTest, BrandFacesComeFromThePrivateCollection) {
  auto fams = fonts->families();
  EXPECT_NE(std::find(fams.begin(), fams.end(), L"DM Sans"), fams.end());
  EXPECT_NE(std::find(fams.begin(), fams.end(), L"Material Icons"), fams.end());
  ResolvedStyle st;
  st.family = "DM Sans";
  st.size = 25;
  EXPECT_EQ(fonts->familyName(st), L"DM Sans");
  st.weight = 800;
  // Weight 800 has a family of its own because a GDI+ family distinguishes regular and bold but no
  // further weights. The style still asks for "DM Sans"; the font lookup picks the heavier family.
  EXPECT_EQ(fonts->familyName(st), L"DM Sans ExtraBold");
  // Drawn, the brand face differs from a system face: compare the ink.
  ResolvedStyle other = st;
  // An unknown family falls back to the substitute face. Size and weight stay the same as in the
  // brand style, so what differs in the picture comes from the face.
  other.family = "No Such Face";
  auto ink = [&](const ResolvedStyle& style) {
    Gdiplus::Bitmap bmp(400, 80, PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bmp);
    g.Clear(Gdiplus::Color(255, 255, 255, 255));
    // Greyscale smoothing gives equal red, green and blue, so testing the red channel alone is
    // enough to tell ink from paper.
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    Gdiplus::SolidBrush black(Gdiplus::Color(255, 0, 0, 0));
    g.DrawString(L"quorvel", 7, fonts->font(style), Gdiplus::PointF(4, 4), &black);
    std::vector<bool> dark(400 * 80);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 400; ++x) {
        Gdiplus::Color c;
        bmp.GetPixel(x, y, &c);
        dark[std::size_t(y * 400 + x)] = c.GetR() < 128;
      }
    return dark;
  };
  st.size = other.size = 48;
  auto a = ink(st), b = ink(other);
  int inkA = 0, differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // `a[i]` is a bool that adds 0 or 1, so the sums are counts of pixels.
    inkA += a[i];
    differ += a[i] != b[i];
  }
  // Guards the next check: with hardly any ink, a handful of differing pixels would pass it. With
  // 1000 dark pixels, for example, more than 200 have to differ.
  EXPECT_GT(inkA, 500);
  EXPECT_GT(differ, inkA / 5) << "the brand face draws like the fallback";
}

TEST_F(RendererTest, GalleryHasNativeControlsAndPaints) {
  EXPECT_EQ(firstFrames, 1);
  Element* field = byKey("field");
  ASSERT_TRUE(field);
  HWND edit = renderer->controlFor(field->id());
  ASSERT_TRUE(edit);
  EXPECT_EQ(className(edit), L"Edit");
  auto buttons = all<Button>();
  // Stops the test here if the count changes, since the indexes used below and in other tests
  // depend on it.
  ASSERT_EQ(buttons.size(), 5u);
  for (Element* b : buttons) {
    HWND h = renderer->controlFor(b->id());
    ASSERT_TRUE(h);
    EXPECT_EQ(className(h), L"Button");
    // The native enabled state must follow the widget's; the gallery has one button without an
    // action, so both values are covered.
    EXPECT_EQ(IsWindowEnabled(h) != 0, b->widgetAs<Button>()->enabled());
  }
  // Clicking the native button runs the action.
  SendMessageW(renderer->controlFor(buttons[1]->id()), BM_CLICK, 0, 0);
  // The click is handled in the native button at once; pumping lets any work posted by it run
  // before the counter is read.
  pumpMessages(50);
  EXPECT_EQ(probe.pressed, 1);
}

TEST_F(RendererTest, FocusedFieldRingAndScreenshot) {
  Element* field = byKey("field");
  // The focused look is what the border check below samples, so the field needs the real keyboard
  // focus before the frame is painted.
  SetFocus(renderer->controlFor(field->id()));
  pumpMessages(100);
  ASSERT_EQ(app->focused(), field->id());
  // Opens the tile so that its rows are in the picture too. It lies below the field, and the
  // rectangles are read after the new layout.
  ExpansionTile::toggle(*byKey("tile"));
  // Tall enough for the whole gallery in one picture.
  renderer->resize(900, 1250);
  // saveFrame writes the last painted frame, so the taller view has to be painted before the file
  // is written.
  renderer->paintNow();
  pumpMessages(100);
  std::wstring out = toWide(QUORVEL_TEST_OUTPUT) + L"/gallery.png";
  ASSERT_TRUE(renderer->saveFrame(out));

  Gdiplus::Bitmap shot(out.c_str());
  double s = renderer->scale();
  // Element rectangles are logical while the PNG is in physical pixels. At scale 1.5, logical (10,
  // 300) is read at (15, 450).
  auto pixel = [&](double x, double y) {
    Gdiplus::Color c;
    shot.GetPixel(INT(std::lround(x * s)), INT(std::lround(y * s)), &c);
    // Drops the alpha byte, so colours compare as 0xRRGGBB.
    return c.GetValue() & 0xFFFFFF;
  };
  // Allows each channel to be off by up to 40, for blending at smoothed edges: 0x1769D2 against
  // 0x3769D2 differs by 32 in red and passes, while the track colour 0xE3EAF4 differs by 204 and
  // fails.
  auto close = [](std::uint32_t a, std::uint32_t b) {
    for (int sh : {0, 8, 16})
      if (std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)) > 40) return false;
    return true;
  };
  // The 2-px primary border on the focused field (left edge, middle).
  Rect fr = field->rect;
  // One pixel in from the edge is the middle of a 2-pixel border, away from the smoothing on
  // either side.
  EXPECT_TRUE(close(pixel(fr.x + 1, fr.y + fr.height / 2), 0x1769D2)) << std::hex << pixel(fr.x + 1, fr.center().y);
  // The ring: filled at 3 o'clock, track at half past ten.
  Rect rr = byKey("ring")->rect;
  Offset c = rr.center();
  double rad = (44 - 5) / 2.0;
  EXPECT_TRUE(close(pixel(c.x + rad, c.y), 0x1769D2)) << std::hex << pixel(c.x + rad, c.y);
  // A fill of 0.75 that starts at the top and runs clockwise ends at 9 o'clock, so the diagonal in
  // the upper left lies in the open quarter. 0.7071 is the sine and cosine of 45 degrees, which
  // makes the offset about 13.8 on each axis.
  EXPECT_TRUE(close(pixel(c.x - rad * 0.7071, c.y - rad * 0.7071), 0xE3EAF4))
      << std::hex << pixel(c.x - rad * 0.7071, c.y - rad * 0.7071);
  // The page background beside the column.
  EXPECT_TRUE(close(pixel(10, 300), 0xF4F7FC));
}

TEST_F(RendererTest, TypingThroughTheDisplayReachesTheTreeAndEnterSubmits) {
  Element* field = byKey("field");
  HWND edit = renderer->controlFor(field->id());
  // xdotool types into whatever has the keyboard on the display, so this window must be in front
  // as well as hold the focus within its thread.
  SetForegroundWindow(top);
  SetFocus(edit);
  pumpMessages(100);
  if (!xdotool(L"type --delay 20 qv-1")) GTEST_SKIP() << "xdotool could not be started";
  // The keys arrive as queued messages, and the text reaches the controller only after they are
  // dispatched.
  pumpMessages(300);
  EXPECT_EQ(controller->text(), "qv-1");
  EXPECT_TRUE(saveScreen(top, toWide(QUORVEL_TEST_OUTPUT) + L"/typed.png"));
  xdotool(L"key Return");
  pumpMessages(300);
  EXPECT_EQ(probe.submitted, "qv-1");
  // The screen clears the field through its controller.
  controller->clear();
  // The controller's change travels back to the native edit when the renderer next runs, so the
  // window text is empty only after pumping.
  pumpMessages(100);
  EXPECT_EQ(GetWindowTextLengthW(edit), 0);
}

TEST_F(RendererTest, TabMovesAlongTheControlsAndTheWheelScrolls) {
  Element* field = byKey("field");
  HWND edit = renderer->controlFor(field->id());
  SetFocus(edit);
  pumpMessages(50);
  // Sent straight to the control's window procedure, so no message loop or dialog handling takes
  // part: the renderer's own key handling on the control has to move the focus.
  SendMessageW(edit, WM_KEYDOWN, VK_TAB, 0);
  pumpMessages(50);
  auto buttons = all<Button>();
  // The app bar's icon button comes first in the tree, then the body's buttons.
  EXPECT_EQ(GetFocus(), renderer->controlFor(buttons[1]->id()));
  EXPECT_EQ(app->focused(), buttons[1]->id());
  // GetFocus is asked again for each key because the previous one has moved the focus: button 1 to
  // 2, then to the tile, then to button 4.
  SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
  SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);  // the disabled button is skipped
  SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);  // past the tile
  pumpMessages(50);
  EXPECT_EQ(GetFocus(), renderer->controlFor(buttons[4]->id()));
  EXPECT_TRUE(IsWindowVisible(GetFocus()));  // scrolled into view

  Element* sv = all<ScrollView>().at(0);
  double before = ScrollView::offset(*sv);
  POINT p{450, 400};
  // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages, so the client point
  // is converted first.
  ClientToScreen(renderer->hwnd(), &p);
  // The high word holds the signed rotation: -120 is one notch towards the user, which scrolls the
  // content down and raises the offset.
  SendMessageW(renderer->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), MAKELPARAM(p.x, p.y));
  pumpMessages(50);
  EXPECT_GT(ScrollView::offset(*sv), before);
}

// Keys pressed on the display, as a person presses them; false when xdotool cannot run.
bool pressKeys(const std::wstring& keys) {
  bool ok = xdotool(L"key --delay 40 " + keys);
  // Pumps long enough for the keys to arrive and for the frame they cause, so callers can check
  // the result right after the call.
  pumpMessages(250);
  return ok;
}

TEST_F(RendererTest, KeysOnTheDisplayMoveTheFocusAndPress) {
  HWND edit = renderer->controlFor(byKey("field")->id());
  SetForegroundWindow(top);
  SetFocus(edit);
  pumpMessages(100);
  auto buttons = all<Button>();
  // Looks the window up by element id each time, so the result follows the renderer's current
  // table.
  auto control = [&](Element* e) { return renderer->controlFor(e->id()); };
  Element* tile = byKey("tile");
  HWND tileControl = control(tile);
  ASSERT_TRUE(tileControl);
  EXPECT_EQ(className(tileControl), L"Button");
  wchar_t name[64] = {};
  GetWindowTextW(tileControl, name, 64);
  // The tile's title and subtitle are painted by the renderer, yet the header's native button
  // carries both as its window text, joined with a space, which gives it a name for assistive
  // tools.
  EXPECT_EQ(fromWide(name), "Ostatnie zdarzenia 2 ostatnich zapisów");

  if (!pressKeys(L"Tab")) GTEST_SKIP() << "xdotool could not be started";
  EXPECT_EQ(GetFocus(), control(buttons[1]));
  EXPECT_EQ(app->focused(), buttons[1]->id());
  pressKeys(L"Return");
  EXPECT_EQ(probe.pressed, 1) << "Enter presses the focused button";
  pressKeys(L"space");
  EXPECT_EQ(probe.pressed, 2) << "so does Space";
  // Return means different things by focus: here it presses the button, and in the field it
  // submits. The field's callback must stay untouched.
  EXPECT_EQ(probe.submitted, "") << "Enter on a button does not submit the field";

  pressKeys(L"Tab Tab");  // the outlined button, then past the disabled one to the tile
  EXPECT_EQ(GetFocus(), tileControl);
  EXPECT_EQ(app->focused(), tile->id());
  pressKeys(L"Return");
  EXPECT_TRUE(ExpansionTile::isOpen(*tile));
  pressKeys(L"space");
  EXPECT_FALSE(ExpansionTile::isOpen(*tile));

  // The same ring walked backwards, from the tile past disabled button 3 to button 2, then by two
  // more steps over button 1 to the field.
  pressKeys(L"shift+Tab");
  EXPECT_EQ(GetFocus(), control(buttons[2]));
  pressKeys(L"shift+Tab shift+Tab");
  EXPECT_EQ(GetFocus(), edit);
  pressKeys(L"shift+Tab");
  EXPECT_EQ(GetFocus(), control(buttons[0])) << "the app bar's button";
  pressKeys(L"shift+Tab");
  EXPECT_EQ(GetFocus(), control(buttons[4])) << "around to the last control";
  EXPECT_TRUE(IsWindowVisible(GetFocus()));
  // In the field, Enter still submits.
  SetFocus(edit);
  pumpMessages(50);
  xdotool(L"type --delay 30 qv");
  pumpMessages(300);  // typed text is read before the next key comes
  pressKeys(L"Return");
  EXPECT_EQ(probe.submitted, "qv");
  // Still the two presses from before: Return in the field did not also press the filled button.
  EXPECT_EQ(probe.pressed, 2);
}

TEST_F(RendererTest, DialogFocusesItsFirstButtonAndHandsTheFocusBack) {
  std::vector<bool> answers;
  // Captures the test's locals by reference. That holds because the button is pressed only while
  // this function runs.
  probe.onDisconnect = [&] {
    app->showDialog(make<AlertDialog>("Odłączyć urządzenie?", "Treść",
                                      Widgets{make<TextButton>("Anuluj", [this] { app->closeDialog(false); }),
                                              make<FilledButton>("Odłącz", [this] { app->closeDialog(true); })}),
                    [&](bool yes) { answers.push_back(yes); });
  };
  // Taken before any dialog opens, while index 4 still means the gallery's text button.
  Element* opener = all<Button>()[4];
  HWND openerControl = renderer->controlFor(opener->id());
  SetForegroundWindow(top);
  SetFocus(openerControl);
  pumpMessages(100);
  // Searches again at each call because a dialog brings its own button elements. The label must
  // match in full, so "Odłącz" does not find the opener, "Odłącz urządzenie". Null when no such
  // button is in the tree.
  auto dialogButton = [&](const std::string& label) -> HWND {
    for (Element* b : all<Button>())
      if (b->widgetAs<Button>()->label == label) return renderer->controlFor(b->id());
    return nullptr;
  };
  // Each case opens the dialog with one key and closes it with others. Escape dismisses it with
  // false; Return presses the first button, which has the focus, again false; Tab moves on to the
  // second button and Space presses it, giving true.
  struct Case {
    const wchar_t* open;
    const wchar_t* close;
    bool answer;
  } cases[] = {{L"Return", L"Escape", false}, {L"space", L"Return", false}, {L"Return", L"Tab space", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fromWide(c.open) + " / " + fromWide(c.close));
    // Holds for later rounds only if the previous dialog handed the focus back, because nothing in
    // the loop sets it again.
    ASSERT_EQ(GetFocus(), openerControl);
    if (!pressKeys(c.open)) GTEST_SKIP() << "xdotool could not be started";
    ASSERT_EQ(app->dialogCount(), 1u);
    HWND first = dialogButton("Anuluj");
    ASSERT_TRUE(first);
    EXPECT_EQ(GetFocus(), first);
    EXPECT_TRUE(IsWindowVisible(first));
    // Child windows show above what their parent paints, so the page's controls have to be hidden
    // or they would cover the dialog.
    EXPECT_FALSE(IsWindowVisible(openerControl));
    pressKeys(c.close);
    EXPECT_EQ(app->dialogCount(), 0u);
    ASSERT_FALSE(answers.empty());
    // The latest answer is the one for this round; answers from earlier rounds stay in the vector.
    EXPECT_EQ(answers.back(), c.answer);
    EXPECT_EQ(GetFocus(), openerControl);
    EXPECT_EQ(app->focused(), opener->id());
  }
}

TEST_F(RendererTest, TooltipAndHoverFollowThePointer) {
  Element* hide = all<Button>()[0];
  HWND button = renderer->controlFor(hide->id());
  // Screen coordinates, as xdotool's mousemove takes them.
  RECT r;
  GetWindowRect(button, &r);
  SetForegroundWindow(top);
  pumpMessages(50);
  auto move = [](int x, int y) { return xdotool(L"mousemove " + std::to_wstring(x) + L" " + std::to_wstring(y)); };
  if (!move((r.left + r.right) / 2, (r.top + r.bottom) / 2)) GTEST_SKIP() << "xdotool could not be started";
  // The tooltip shows after the usual delay.
  HWND tip = nullptr;
  std::wstring text;
  // Polls for up to 4 seconds (40 times 100 ms) and stops as soon as a tooltip is visible, so the
  // test does not depend on the exact delay.
  for (int i = 0; i < 40 && !tip; ++i) {
    pumpMessages(100);
    // A tooltip is a top-level window and not a child of the view, so it is looked for among the
    // windows of this thread. The callback captures nothing, as a Win32 callback must be a plain
    // function, and hands its find back through the LPARAM.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
          wchar_t cls[64] = {};
          GetClassNameW(h, cls, 64);
          if (std::wstring(cls) == TOOLTIPS_CLASSW && IsWindowVisible(h)) *reinterpret_cast<HWND*>(out) = h;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&tip));
  }
  ASSERT_TRUE(tip) << "no tooltip shown";
  wchar_t buffer[80] = {};
  TOOLINFOW ti{};
  // The structure's size without its last field, which the common controls accept in version 5 as
  // well as 6; a size they do not know makes the message fail.
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  // The control copies the text into this buffer, so it has to be set before the message is sent.
  ti.lpszText = buffer;
  EXPECT_TRUE(SendMessageW(tip, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  EXPECT_EQ(fromWide(buffer), "Ukryj w tray");
  EXPECT_EQ(app->hovered(), hide->id());
  // Away from it: no hover, no tooltip.
  move(r.left - 300, r.bottom + 200);
  pumpMessages(600);
  // 0 stands for no element.
  EXPECT_EQ(app->hovered(), 0u);
  EXPECT_FALSE(IsWindowVisible(tip));
}

TEST_F(RendererTest, FieldScrolledAwayKeepsTheFocusForWhenItComesBack) {
  renderer->resize(900, 450);  // short: the field can leave the view
  pumpMessages(50);
  Element* field = byKey("field");
  HWND edit = renderer->controlFor(field->id());
  SetForegroundWindow(top);
  SetFocus(edit);
  pumpMessages(50);
  // Positive notches scroll down. The whole turn goes in one message: 20 notches make -2400, which
  // still fits the signed 16 bits of the high word.
  auto wheel = [&](int notches) {
    POINT p{450, 150};
    ClientToScreen(renderer->hwnd(), &p);
    SendMessageW(renderer->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120 * notches)), MAKELPARAM(p.x, p.y));
    pumpMessages(100);
  };
  wheel(20);
  ASSERT_FALSE(IsWindowVisible(edit));
  // A hidden control should not hold the keyboard, so the view takes it over.
  EXPECT_EQ(GetFocus(), renderer->hwnd());
  // The App still counts the field as focused although its window is hidden; this is the
  // difference from losing the focus to another window, where the App's focus becomes 0.
  EXPECT_EQ(app->focused(), field->id());
  wheel(-20);
  EXPECT_TRUE(IsWindowVisible(edit));
  EXPECT_EQ(GetFocus(), edit);
}

TEST_F(RendererTest, LayoutIsInLogicalPixelsScaledByTheDpi) {
  double s = renderer->scale();
  RECT client;
  GetClientRect(renderer->hwnd(), &client);
  EXPECT_NEAR(app->viewport().width, client.right / s, 0.01);
  Element* field = byKey("field");
  RECT r;
  GetWindowRect(renderer->controlFor(field->id()), &r);
  // Mapping two points at once converts the rectangle's corners from the screen to the view's
  // client area.
  MapWindowPoints(nullptr, renderer->hwnd(), reinterpret_cast<POINT*>(&r), 2);
  // The native edit covers just the text area inside the field; the border and the rest are
  // painted by the renderer.
  Rect want = TextField::textRect(*field);
  // Physical positions are whole pixels, so one pixel of difference is allowed: at scale 1.5,
  // logical 25 is 37.5 and can land on 37 or 38.
  EXPECT_NEAR(r.left, want.x * s, 1);
  EXPECT_NEAR(r.top, want.y * s, 1);
  EXPECT_NEAR(r.right - r.left, want.width * s, 1);
  std::printf("scale %.2f\n", s);
}

TEST_F(RendererTest, FocusComesBackToTheFieldThatHadIt) {
  HWND edit = renderer->controlFor(byKey("field")->id());
  // A second top-level window on the same thread. SetFocus works within one thread's windows, so
  // this stands for the keyboard leaving the view without another program.
  HWND other = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 700, 500, 100, 50,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetFocus(edit);
  pumpMessages(50);
  SetFocus(other);
  pumpMessages(50);
  // With the keyboard outside the view the App has no focused element, yet the renderer remembers
  // the field for when the view gets it back.
  EXPECT_EQ(app->focused(), 0u);
  SetFocus(renderer->hwnd());  // as the view passes the keyboard on at activation
  pumpMessages(50);
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(app->focused(), byKey("field")->id());

  // A press beside the fields takes the focus for good.
  SendMessageW(renderer->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 690));
  pumpMessages(50);
  SetFocus(other);
  SetFocus(renderer->hwnd());
  pumpMessages(50);
  // The press cleared what was remembered, so the view keeps the keyboard itself and does not pass
  // it to the field.
  EXPECT_EQ(GetFocus(), renderer->hwnd());
  DestroyWindow(other);
}

TEST_F(RendererTest, DialogTakesTheInputAndEscapeDismissesIt) {
  // Empty until the callback runs, which tells "dismissed with false" apart from "never answered".
  std::optional<bool> answer;
  app->showDialog(make<AlertDialog>("Odłączyć urządzenie?", "Treść",
                                    Widgets{make<TextButton>("Anuluj", [this] { app->closeDialog(false); }),
                                            make<FilledButton>("Odłącz", [this] { app->closeDialog(true); })}),
                  [&](bool yes) { answer = yes; });
  pumpMessages(100);
  HWND edit = renderer->controlFor(byKey("field")->id());
  EXPECT_FALSE(IsWindowVisible(edit));
  auto buttons = all<Button>();
  HWND yes = nullptr;
  for (Element* b : buttons)
    if (b->widgetAs<Button>()->label == "Odłącz") yes = renderer->controlFor(b->id());
  ASSERT_TRUE(yes);
  EXPECT_TRUE(IsWindowVisible(yes));
  // Goes to a button of the dialog, not to the view: Escape has to work from whichever control has
  // the keyboard. The button would answer true if it were pressed, so a false answer shows that
  // the dialog was dismissed instead.
  SendMessageW(yes, WM_KEYDOWN, VK_ESCAPE, 0);
  pumpMessages(100);
  EXPECT_EQ(answer, std::optional<bool>(false));
  EXPECT_TRUE(IsWindowVisible(edit));
}

}  // namespace
}  // namespace quorvel::tk::win32

namespace quorvel::tk::win32 {
namespace {

TEST(RendererHidden, FirstFrameIsReportedWhileTheWindowIsHidden) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    Fonts fonts(fontFiles());
    App app(make<Application>("quorvel", galleryTheme(), make<Text>("x")), systemClock(), fonts);
    // Created without WS_VISIBLE and never shown, so no WM_PAINT can be counted on; the first
    // frame has to come from the renderer's own work.
    HWND top = CreateWindowExW(0, L"STATIC", L"hidden", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    int first = 0;
    RendererOptions o;
    o.onFirstFrame = [&] { ++first; };
    {
      // Lives in a block of its own so that the view is gone before its parent window is
      // destroyed, while `app` and `fonts` still exist.
      Renderer r(top, 400, 300, app, fonts, o);
      pumpMessages(100);
      EXPECT_EQ(first, 1);
      EXPECT_EQ(app.lifecycle(), Lifecycle::hidden);
    }
    DestroyWindow(top);
  }
  CoUninitialize();
}

}  // namespace
}  // namespace quorvel::tk::win32

namespace quorvel::tk::win32 {
namespace {

// Running count of live-region events, raised by the hook callback below; the test expects 1 after
// the first message and 2 after a different one.
int liveEvents = 0;
void CALLBACK onLive(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) { ++liveEvents; }

TEST(RendererLiveRegion, NewMessageIsAnnounced) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    Fonts fonts(fontFiles());
    // Shared with the widget, so the test can change the text in place and ask for a rebuild
    // without making a new tree.
    auto message = std::make_shared<std::string>("Pierwszy komunikat");
    class Message final : public StatelessWidget {
     public:
      explicit Message(std::shared_ptr<std::string> t) : text(std::move(t)) {}
      std::shared_ptr<std::string> text;
      WidgetPtr build(BuildContext&) const override {
        return make<Column>(Widgets{make<Box>(BoxStyle{0xFFFFFFFF, 0xFF1769D2, 1, 12, EdgeInsets::all(12)},
                                              make<Text>(*text), true)});
      }
    };
    App app(make<Application>("quorvel", galleryTheme(), make<Message>(message)), systemClock(), fonts);
    HWND top = topWindow();
    // Set before the renderer exists so that the first announcement is counted. Out-of-context
    // events are delivered through this thread's message queue, so the count changes only while
    // messages are pumped, and the process id keeps out events from other programs.
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr,
                                         onLive, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    {
      Renderer r(top, 400, 300, app, fonts, {});
      pumpMessages(100);
      // The view's window text holds the latest announced message, which is the name a screen
      // reader gets with the event.
      auto name = [&] {
        wchar_t n[128] = {};
        GetWindowTextW(r.hwnd(), n, 128);
        return fromWide(n);
      };
      EXPECT_EQ(name(), "Pierwszy komunikat");
      EXPECT_EQ(liveEvents, 1);
      // Marks the element dirty, then pumps so that the build, the frame and the event delivery
      // are done before the caller checks.
      auto rebuild = [&] {
        app.visit([](Element& e) {
          if (e.widgetAs<Message>()) e.markNeedsBuild();
        });
        pumpMessages(100);
      };
      rebuild();  // the same text: nothing new to announce
      EXPECT_EQ(liveEvents, 1);
      *message = "Dane zostały wysłane.";
      rebuild();
      EXPECT_EQ(liveEvents, 2);
      EXPECT_EQ(name(), "Dane zostały wysłane.");
    }
    if (hook) UnhookWinEvent(hook);
    DestroyWindow(top);
  }
  CoUninitialize();
}

}  // namespace
}  // namespace quorvel::tk::win32

namespace quorvel::tk::win32 {
namespace {

// What the engine's view gives the renderer: its monitor's DPI, lifecycle
// reads at the window's own messages, fonts reloaded at a system font change.
TEST(RendererOwnerDriven, DpiSourceLifecycleOnRequestAndFontReload) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    Fonts fonts(fontFiles());
    App app(make<Application>("quorvel", galleryTheme(), make<Text>("Widok silnika")), systemClock(), fonts);
    HWND top = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 600, 450, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    RendererOptions o;
    // 144 DPI against the base of 96 gives a scale of 1.5, so the 600 by 450 view is 400 by 300 in
    // logical pixels.
    o.dpi = [](HWND) -> unsigned { return 144; };
    o.pollLifecycle = false;
    {
      Renderer r(top, 600, 450, app, fonts, o);
      pumpMessages(50);
      EXPECT_DOUBLE_EQ(r.scale(), 1.5);
      EXPECT_NEAR(app.viewport().width, 400, 0.01);
      EXPECT_NEAR(app.viewport().height, 300, 0.01);

      EXPECT_EQ(app.lifecycle(), Lifecycle::hidden);
      ShowWindow(top, SW_SHOW);
      SetForegroundWindow(top);
      // Longer than the 250 ms polling interval, so a poll that was still running would have
      // changed the state by now.
      pumpMessages(400);
      EXPECT_EQ(app.lifecycle(), Lifecycle::hidden) << "read only when asked";
      r.refreshLifecycle();
      // Whether the window really came to the foreground depends on the desktop, so resumed and
      // inactive are both accepted.
      EXPECT_NE(app.lifecycle(), Lifecycle::hidden);
      ShowWindow(top, SW_HIDE);
      // No pumping in between: the state is read from the window during the call itself.
      r.refreshLifecycle();
      EXPECT_EQ(app.lifecycle(), Lifecycle::hidden);

      ResolvedStyle body;
      body.family = "DM Sans";
      body.size = 16;
      // Measured before the reload, to show that the same face is found again and gives the same
      // width.
      const double width = fonts.width("Widok silnika", body);
      const std::uint64_t painted = r.paintedFrames();
      // Makes earlier font pointers invalid, so fontsChanged has to follow before the next frame
      // is laid out or painted.
      fonts.reload();
      r.fontsChanged();
      pumpMessages(50);
      EXPECT_EQ(fonts.familyName(body), L"DM Sans");
      EXPECT_NEAR(fonts.width("Widok silnika", body), width, 0.01);
      EXPECT_GT(app.frameCount(), 1u);
      HDC screen = GetDC(nullptr);
      HDC dc = CreateCompatibleDC(screen);
      // Made from the screen DC: a new memory DC holds a monochrome bitmap, and one compatible
      // with it would have no colours.
      HBITMAP bmp = CreateCompatibleBitmap(screen, 600, 450);
      HGDIOBJ old = SelectObject(dc, bmp);
      EXPECT_TRUE(r.copyFrame(dc, 600, 450));
      // Not strictly greater, because copyFrame paints only when the current frame is out of date.
      EXPECT_GE(r.paintedFrames(), painted);
      // A bitmap cannot be deleted while a DC has it selected, so the old one goes back first.
      SelectObject(dc, old);
      DeleteObject(bmp);
      DeleteDC(dc);
      ReleaseDC(nullptr, screen);
    }
    DestroyWindow(top);
  }
  CoUninitialize();
}

}  // namespace
}  // namespace quorvel::tk::win32

namespace quorvel::tk::win32 {
namespace {

// A field and a button whose action disables both for a moment, as an
// operation does while it runs.
class BusyForm final : public StatefulWidget {
 public:
  // Defined below the state class, because make_unique needs the complete type.
  std::unique_ptr<State> createState() const override;
};

// An operation in two steps: run() sets busy and starts a timer, and the timer's callback counts
// the operation and clears busy. Each setState rebuilds the form, which turns both controls off
// and on again.
struct BusyFormState final : StateOf<BusyForm> {
  // Static, so the test can read it without reaching into the tree. It grows before busy is
  // cleared, so a count of 1 means the first operation has come to its end.
  static inline int operations = 0;
  bool busy = false;
  Subscription end;
  void run() {
    setState([&] { busy = true; });
    // In microseconds, so 0.4 seconds. The test relies on this length: pressKeys pumps for 250 ms,
    // which ends while the form is still busy, and the 600 ms pumped after that take it past the
    // end.
    end = app().startTimer(400'000, [this] {
      ++operations;
      setState([&] { busy = false; });
    });
  }
  WidgetPtr build(BuildContext&) override {
    auto field = std::make_shared<TextField>(TextFieldOptions{
        .label = "Kod rejestracyjny", .enabled = !busy, .onSubmitted = [this](const std::string&) { run(); }});
    // The widgets are new at each build; the key lets the test find them, and their elements and
    // native windows stay the same across the rebuilds.
    field->key = "field";
    // A button with an empty function is a disabled one, so the action doubles as the enabled
    // state.
    auto send = std::make_shared<FilledButton>("Zarejestruj urządzenie", busy ? std::function<void()>() : [this] { run(); });
    send->key = "send";
    return make<Page>(nullptr, make<Padding>(EdgeInsets::all(24), make<Column>(Widgets{field, send}, 12,
                                                                                CrossAxis::stretch)));
  }
};

std::unique_ptr<State> BusyForm::createState() const { return std::make_unique<BusyFormState>(); }

TEST(RendererOperation, FocusIsWhereItWasWhenAnOperationEnds) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    Fonts fonts(fontFiles());
    App app(make<Application>("quorvel", galleryTheme(), make<BusyForm>()), systemClock(), fonts);
    HWND top = topWindow();
    {
      Renderer r(top, 600, 400, app, fonts, {});
      pumpMessages(100);
      // Returns the element with its native window, or two nulls when the key is not in the tree.
      auto control = [&](const std::string& key) {
        Element* found = nullptr;
        app.visit([&](Element& e) {
          if (e.widget().key == key) found = &e;
        });
        return std::make_pair(found, found ? r.controlFor(found->id()) : nullptr);
      };
      auto [field, edit] = control("field");
      auto [send, button] = control("send");
      SetForegroundWindow(top);
      SetFocus(edit);
      pumpMessages(100);
      if (!xdotool(L"type --delay 30 qv")) GTEST_SKIP() << "xdotool could not be started";
      pumpMessages(200);
      pressKeys(L"Return");
      // Running: the field is disabled, the view holds the keyboard for it.
      EXPECT_FALSE(IsWindowEnabled(edit));
      EXPECT_EQ(GetFocus(), r.hwnd());
      // The App's focus stays on the disabled field, which is how the renderer knows where the
      // keyboard belongs once the field is enabled again.
      EXPECT_EQ(app.focused(), field->id());
      pumpMessages(600);
      ASSERT_EQ(BusyFormState::operations, 1);
      EXPECT_TRUE(IsWindowEnabled(edit));
      EXPECT_EQ(GetFocus(), edit) << "the field has the keyboard again";
      xdotool(L"type x");
      pumpMessages(200);
      // The old text is still there and the new letter comes after it: getting the keyboard back
      // neither selected "qv", which typing would have replaced, nor moved the caret to the start.
      EXPECT_EQ(TextField::controller(*field).text(), "qvx");

      // The same for a button pressed with Enter.
      pressKeys(L"Tab");
      ASSERT_EQ(GetFocus(), button);
      pressKeys(L"Return");
      EXPECT_FALSE(IsWindowEnabled(button));
      EXPECT_EQ(GetFocus(), r.hwnd());
      // Covers the rest of the 400 ms with time to spare for the frame that enables the button and
      // gives it the keyboard.
      pumpMessages(600);
      ASSERT_EQ(BusyFormState::operations, 2);
      EXPECT_EQ(GetFocus(), button);
      EXPECT_EQ(app.focused(), send->id());
    }
    DestroyWindow(top);
  }
  CoUninitialize();
}

}  // namespace
}  // namespace quorvel::tk::win32
