// Both information panels drawn by the Win32 renderer from a realistic report
// and monitoring summary: a screenshot into the test's build folder, and the
// application search driven by keys typed through the X display.
// Built only where the Win32 renderer and the test folders are known.
#if defined(_WIN32) && defined(QUORVEL_TEST_OUTPUT)
#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
#include "toolkit/testing/win32_test_support.h"
#include "toolkit/win32/gdi_plus.h"
#include "toolkit/win32/renderer.h"
#include "ui/brand.h"
#include "ui/device_information.h"
#include "ui/monitoring_information.h"
#include "ui/testing/ui_fixture.h"

namespace quorvel::ui {
namespace {

using namespace tk;

using tk::win32::testing::pumpMessages;
using tk::win32::testing::xdotool;

using testing::fixture;

// The registered form's lower half: both panels under the app bar, as the
// status screen places them.
WidgetPtr panels(const Json& report, const Json& summary) {
  Theme t = QuorvelBrand::theme();
  auto body = make<Column>(Widgets{make<DeviceInformation>(report), make<MonitoringInformation>(summary)}, 12,
                           CrossAxis::stretch);
  return make<Application>(
      QuorvelApp::kTitle, t,
      make<Page>(make<AppBar>(make<QuorvelWordmark>(), Widgets{}),
                 make<ScrollView>(make<MaxWidth>(560, make<Padding>(EdgeInsets::all(24), body)))));
}

class PanelsOnWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    fonts = std::make_unique<win32::Fonts>(win32::testing::brandFontFiles());
    app = std::make_unique<App>(panels(fixture("report.json"), fixture("summary.json")), systemClock(), *fonts);
    top = win32::testing::showTopWindow(L"QuorvelPanelsTest");
    win32::RendererOptions o;
    o.assetRoot = toWide(QUORVEL_SOURCE_DIR);
    // Tall enough for both panels with their tiles open, so nothing scrolls away.
    renderer = std::make_unique<win32::Renderer>(top, 900, 2600, *app, *fonts, o);
    pumpMessages(100);
    for (const char* key : {DeviceInformation::kSoftwareTileKey, MonitoringInformation::kEventsTileKey})
      ExpansionTile::toggle(*byKey(key));
    pumpMessages(200);
  }
  void TearDown() override {
    renderer.reset();
    DestroyWindow(top);
    app.reset();
    fonts.reset();
    CoUninitialize();
  }
  Element* byKey(const std::string& key) {
    Element* found = nullptr;
    app->visit([&](Element& e) {
      if (!found && e.widget().key == key) found = &e;
    });
    return found;
  }
  std::vector<std::string> applicationRows() {
    std::vector<std::string> out;
    Element* tile = byKey(DeviceInformation::kSoftwareTileKey);
    app->visit([&](Element& e) {
      if (e.widgetAs<ListRow>() && e.ancestor<ExpansionTile>() == tile)
        out.push_back(e.child(0).widgetAs<Text>()->text);
    });
    return out;
  }

  std::unique_ptr<win32::Fonts> fonts;
  std::unique_ptr<App> app;
  HWND top = nullptr;
  std::unique_ptr<win32::Renderer> renderer;
};

TEST_F(PanelsOnWin32, BothPanelsFromARealisticReportAndSummary) {
  ASSERT_TRUE(ExpansionTile::isOpen(*byKey(DeviceInformation::kSoftwareTileKey)));
  renderer->paintNow();
  std::wstring out = toWide(QUORVEL_TEST_OUTPUT) + L"/information_panels.png";
  ASSERT_TRUE(renderer->saveFrame(out));

  Gdiplus::Bitmap shot(out.c_str());
  auto pixel = [&](double x, double y) {
    Gdiplus::Color c;
    shot.GetPixel(INT(std::lround(x)), INT(std::lround(y)), &c);
    return c.GetValue() & 0xFFFFFFu;
  };
  auto close = [](std::uint32_t a, std::uint32_t b) {
    for (int sh : {0, 8, 16})
      if (std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)) > 40) return false;
    return true;
  };
  // The memory ring: 60% used fills the right side, the track shows top-left.
  std::vector<Element*> rings;
  app->visit([&](Element& e) {
    if (e.widgetAs<Ring>()) rings.push_back(&e);
  });
  ASSERT_EQ(rings.size(), 3u);
  Offset c = rings[0]->rect.center();
  double rad = (44 - 5) / 2.0;
  EXPECT_TRUE(close(pixel(c.x + rad, c.y), 0x1769D2)) << std::hex << pixel(c.x + rad, c.y);
  EXPECT_TRUE(close(pixel(c.x - rad * 0.7071, c.y - rad * 0.7071), 0xE3EAF4))
      << std::hex << pixel(c.x - rad * 0.7071, c.y - rad * 0.7071);
  EXPECT_EQ(applicationRows().size(), 10u);
  // The search field is a native edit control in view.
  Element* field = byKey(DeviceInformation::kSearchKey);
  ASSERT_TRUE(field);
  HWND edit = renderer->controlFor(field->id());
  ASSERT_TRUE(edit);
  EXPECT_TRUE(IsWindowVisible(edit));
}

TEST_F(PanelsOnWin32, TypingIntoTheSearchFieldFiltersTheList) {
  Element* field = byKey(DeviceInformation::kSearchKey);
  ASSERT_TRUE(field);
  HWND edit = renderer->controlFor(field->id());
  ASSERT_TRUE(edit);
  SetForegroundWindow(top);
  SetFocus(edit);
  pumpMessages(100);
  if (!xdotool(L"type --delay 20 MOZILLA")) GTEST_SKIP() << "xdotool could not be started";
  pumpMessages(400);
  EXPECT_EQ(TextField::controller(*byKey(DeviceInformation::kSearchKey)).text(), "MOZILLA");
  EXPECT_EQ(applicationRows(), (std::vector<std::string>{"Mozilla Firefox (x64 pl)"}));

  // Back to "MOZ", then away: every entry again, in the report's order.
  xdotool(L"key --delay 20 BackSpace BackSpace BackSpace BackSpace");
  pumpMessages(300);
  EXPECT_EQ(applicationRows(), (std::vector<std::string>{"Mozilla Firefox (x64 pl)"}));
  xdotool(L"key --delay 20 BackSpace BackSpace BackSpace");
  pumpMessages(300);
  auto rows = applicationRows();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front(), "7-Zip 23.01 (x64)");

  // "ul" also finds the entry without a package name ("… null").
  xdotool(L"type --delay 20 ul");
  pumpMessages(300);
  EXPECT_EQ(applicationRows(), (std::vector<std::string>{"Sterownik drukarki"}));
  renderer->paintNow();
  EXPECT_TRUE(renderer->saveFrame(toWide(QUORVEL_TEST_OUTPUT) + L"/information_panels_search.png"));
}

}  // namespace
}  // namespace quorvel::ui
#endif
