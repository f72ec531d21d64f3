// The brand theme drawn by the Win32 renderer: a gallery of every widget the
// screens use, written as a screenshot into the test's build folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
#include "toolkit/testing/win32_test_support.h"
#include "toolkit/win32/gdi_plus.h"
#include "toolkit/win32/renderer.h"
#include "ui/brand.h"

namespace quorvel::ui {
namespace {

using namespace tk;

using tk::win32::testing::pumpMessages;

// Sets the key on the shared object itself and hands the same object back, so the test can find
// the matching element later by comparing keys.
WidgetPtr keyed(std::shared_ptr<Widget> w, const char* key) {
  w->key = key;
  return w;
}

// Builds the larger pieces first and then places them in one column. The tile, ring and field
// carry keys because the test reads their elements back; the other widgets are there just to be
// drawn.
WidgetPtr gallery() {
  Theme t = QuorvelBrand::theme();
  auto tile = keyed(
      std::make_shared<ExpansionTile>(
          make<Icon>(icons::history), make<Text>("Ostatnie zdarzenia", t.text.titleSmall),
          make<Text>("2 ostatnich zapisów", TextStyle{12}),
          Widgets{make<ListRow>(make<Icon>(icons::errorOutline, 24, 0xFFEF6C00), make<Text>("Dysk C:", TextStyle{12}),
                                make<Text>("Mało miejsca\n2025-01-15 11:20:30.123", TextStyle{11})),
                  make<ListRow>(make<Icon>(icons::infoOutline, 24, brand::primary), make<Text>("System", TextStyle{12}),
                                make<Text>("Aktualizacja\n2025-01-15 11:20:30.123456", TextStyle{11}))}),
      "tile");
  // A share of 0.75, a diameter of 44 and a stroke of 5. The pixel samples in the test are worked
  // out from these three numbers, so a change here has to be carried over there.
  auto ring = keyed(std::make_shared<Ring>(0.75, make<Text>("75%", TextStyle{11}), 44, 5, 0xFFE3EAF4), "ring");
  auto capacity = [&](const char* name, WidgetPtr r) {
    return make<Card>(make<Padding>(
        EdgeInsets::all(16),
        make<Column>(Widgets{make<Text>(name, t.text.labelLarge),
                             make<Row>(Widgets{r, make<SizedBox>(12, std::nullopt),
                                               make<Expanded>(make<Text>("Zajęte: 12.0 GB\nWolne: 4.0 GB\nRazem: 16.0 GB",
                                                                         TextStyle{11, std::nullopt, std::nullopt, 1.35}))})},
                     8)));
  };
  auto section = make<Card>(make<Padding>(
      EdgeInsets::all(16),
      make<Column>(Widgets{make<Row>(Widgets{make<Box>(BoxStyle{0xFFEDF3FB, std::nullopt, 1, 9, EdgeInsets::all(6)},
                                                       make<Icon>(icons::desktopWindows, 20, brand::primary)),
                                             make<SizedBox>(10, std::nullopt),
                                             make<Expanded>(make<Text>("Dane komputera", t.text.titleSmall))}),
                           halves(make<Text>("Nazwa", TextStyle{12, std::nullopt, 0xFF7184A0}),
                                  make<Text>("DESKTOP-01", TextStyle{12, 500, 0xFF28446B}, TextAlign::end), 12),
                           halves(make<Text>("Procesor", TextStyle{12, std::nullopt, 0xFF7184A0}),
                                  make<Text>("Brak odczytu", TextStyle{12, 500, 0xFF96A4B7}, TextAlign::end), 12)},
                   8)));
  auto field = keyed(std::make_shared<TextField>(TextFieldOptions{.label = "Kod rejestracyjny",
                                                                  .hint = "QV-ABCD-EFGH-JKLM",
                                                                  .upperCase = true}),
                     "field");
  // The column gets 512 of width, which is 560 less 24 of padding on either side. Two cards of 252
  // and a gap of 8 fill exactly that, so both capacity cards fit on one line.
  auto body = make<Column>(
      Widgets{make<Center>(make<QuorvelLogo>(96)),
              make<Text>("Zarejestruj urządzenie", t.text.headlineSmall, TextAlign::center),
              make<LinearProgress>(),
              make<Box>(BoxStyle{brand::surface, brand::primary, 1, 12, EdgeInsets::all(12)},
                        make<Text>("Urządzenie zarejestrowane. Dane zostały wysłane.", TextStyle{}, TextAlign::center),
                        true),
              make<Text>("Wpisz kod rejestracyjny wygenerowany na stronie quorvel lub zeskanuj jego kod Data Matrix.",
                         TextStyle{}, TextAlign::center),
              field, make<FilledButton>("Zarejestruj urządzenie", [] {}),
              make<OutlinedButton>("Skanuj Data Matrix", [] {}, icons::documentScanner),
              make<FilledButton>("Synchronizuj teraz", nullptr, icons::sync),
              make<Wrap>(Widgets{make<SizedBox>(252, std::nullopt, capacity("Pamięć RAM", ring)),
                                 make<SizedBox>(252, std::nullopt,
                                                capacity("C:", make<Ring>(0, make<Text>("—", TextStyle{11}), 44, 5,
                                                                          0xFFE3EAF4)))},
                         8, 4),
              section, make<Card>(tile), make<TextButton>("Odłącz urządzenie", [] {}),
              make<Text>("Zamknięcie okna ukrywa aplikację w tray.", t.text.bodySmall, TextAlign::center)},
      12, CrossAxis::stretch);
  return make<Application>(
      QuorvelApp::kTitle, t,
      make<Page>(make<AppBar>(make<QuorvelWordmark>(), Widgets{make<IconButton>(icons::minimize, [] {}, "Ukryj w tray")}),
                 make<ScrollView>(make<MaxWidth>(560, make<Padding>(EdgeInsets::all(24), body)))));
}

TEST(BrandGallery, EveryWidgetInTheBrandTheme) {
  // The blocks below end before CoUninitialize, so the fonts, the app and the renderer are all
  // destroyed while COM is still initialised on this thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    win32::Fonts fonts(win32::testing::brandFontFiles());
    App app(gallery(), systemClock(), fonts);
    HWND top = win32::testing::showTopWindow(L"QuorvelBrandGallery");
    {
      win32::RendererOptions o;
      o.assetRoot = toWide(QUORVEL_SOURCE_DIR);
      // The renderer lives in its own inner block so that it is gone before DestroyWindow takes
      // away the window it draws into. The fixed sample points further down count on this size of
      // 900 by 1500.
      win32::Renderer r(top, 900, 1500, app, fonts, o);
      Element* field = nullptr;
      Element* tile = nullptr;
      Element* ring = nullptr;
      // One walk over the element tree collects all three. The pointers are used again after the
      // tile is toggled and the frame painted, so these elements have to survive that rebuild.
      app.visit([&](Element& e) {
        if (e.widget().key == "field") field = &e;
        if (e.widget().key == "tile") tile = &e;
        if (e.widget().key == "ring") ring = &e;
      });
      ASSERT_TRUE(field && tile && ring);
      // Opens the tile so that its two rows are in the picture as well.
      ExpansionTile::toggle(*tile);
      // Focus goes to the native control and not through the app. The app learns of it from window
      // messages, so they must be pumped before app.focused() is compared.
      SetFocus(r.controlFor(field->id()));
      pumpMessages(200);
      EXPECT_EQ(app.focused(), field->id());
      EXPECT_EQ(app.lifecycle(), Lifecycle::resumed);
      // Paints after the toggle and the focus change, so the saved frame shows the open tile and
      // the focused field.
      r.paintNow();
      std::wstring out = toWide(QUORVEL_TEST_OUTPUT) + L"/brand_gallery.png";
      // The samples below are read from this file and not from the renderer, so without it the
      // test cannot go on.
      ASSERT_TRUE(r.saveFrame(out));

      // Every text is drawn in DM Sans, its weights from their own families.
      const Theme& theme = app.root()->theme();
      EXPECT_EQ(fonts.familyName(theme.resolve(theme.text.bodyMedium)), L"DM Sans");
      EXPECT_EQ(fonts.familyName(theme.resolve(TextStyle{25, 800})), L"DM Sans ExtraBold");

      Gdiplus::Bitmap shot(out.c_str());
      // Rounds to the nearest pixel and masks off the alpha byte, which leaves 0xRRGGBB to compare
      // with the colours below.
      auto pixel = [&](double x, double y) {
        Gdiplus::Color c;
        shot.GetPixel(INT(std::lround(x)), INT(std::lround(y)), &c);
        return c.GetValue() & 0xFFFFFFu;
      };
      // Compares channel by channel with a tolerance of 40, which allows for blended edges. The
      // ring's two colours stay well apart: their red parts are 0x17 and 0xE3, a difference of
      // 204.
      auto close = [](std::uint32_t a, std::uint32_t b) {
        for (int sh : {0, 8, 16})
          if (std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)) > 40) return false;
        return true;
      };
      // One pixel in from the left edge at half the height lies on the field's outline, expected
      // in the same blue as the ring's used arc.
      EXPECT_TRUE(close(pixel(field->rect.x + 1, field->rect.center().y), 0x1769D2));
      Offset c = ring->rect.center();
      // The middle of the stroke: (44 − 5) / 2 = 19.5 from the centre, with the stroke reaching
      // from 17 to 22.
      double rad = (44 - 5) / 2.0;
      EXPECT_TRUE(close(pixel(c.x + rad, c.y), 0x1769D2));
      // 0.7071 is the cosine of 45 degrees, so this point lies up and to the left. A share of 0.75
      // leaves that quarter unfilled, and the track shows there.
      EXPECT_TRUE(close(pixel(c.x - rad * 0.7071, c.y - rad * 0.7071), 0xE3EAF4));
      EXPECT_TRUE(close(pixel(10, 300), 0xF4F7FC));  // page background
      EXPECT_TRUE(close(pixel(450, 5), 0xFFFFFF));   // white app bar
    }
    DestroyWindow(top);
  }
  CoUninitialize();
}

}  // namespace
}  // namespace quorvel::ui
