// What the GDI+ canvas puts on device pixels: borders equally wide on every
// side at every scale, and a character beyond the Basic Multilingual Plane
// measured and drawn as one glyph. The frames are kept in the test's build
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "toolkit/testing/win32_test_support.h"
#include "toolkit/win32/gdi_plus.h"
#include "toolkit/win32/renderer.h"
#include "toolkit/widgets.h"

namespace quorvel::tk::win32 {
namespace {

constexpr const char* kGrinning = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16

Theme blackOnWhite() {
  Theme t = Theme::material3(*lightSchemeFromSeed(0xFF1769D2), "DM Sans");
  t.card = {0xFFFFFFFF, 0, 16, 0xFF000000, 1, 0};
  t.scaffoldBackground = 0xFFFFFFFF;
  return t;
}

// A tree drawn once into a hidden window's renderer at a given DPI; the
// frame read back from its PNG.
class Frame {
 public:
  Frame(WidgetPtr root, unsigned dpi, const std::wstring& name) : fonts_(testing::brandFontFiles()) {
    app_ = std::make_unique<App>(std::move(root), systemClock(), fonts_);
    parent_ = CreateWindowExW(0, L"STATIC", L"painting", WS_OVERLAPPEDWINDOW, 0, 0, 900, 600, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    RendererOptions o;
    o.dpi = [dpi](HWND) { return dpi; };
    renderer_ = std::make_unique<Renderer>(parent_, 900, 600, *app_, fonts_, o);
    testing::pumpMessages(50);
    renderer_->paintNow();
    path_ = toWide(QUORVEL_TEST_OUTPUT) + L"/" + name;
    saved_ = renderer_->saveFrame(path_);
    if (saved_) shot_ = std::make_unique<Gdiplus::Bitmap>(path_.c_str());
  }
  ~Frame() {
    shot_.reset();
    renderer_.reset();
    app_.reset();
    DestroyWindow(parent_);
  }
  bool saved() const { return saved_; }
  double scale() const { return renderer_->scale(); }
  Fonts& fonts() { return fonts_; }
  Element* byKey(const std::string& key) {
    Element* found = nullptr;
    app_->visit([&](Element& e) {
      if (e.widget().key == key) found = &e;
    });
    return found;
  }
  bool dark(int x, int y) const {
    Gdiplus::Color c;
    shot_->GetPixel(x, y, &c);
    return c.GetR() < 128 && c.GetG() < 128 && c.GetB() < 128;
  }

 private:
  Fonts fonts_;
  std::unique_ptr<App> app_;
  HWND parent_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
  std::wstring path_;
  bool saved_ = false;
  std::unique_ptr<Gdiplus::Bitmap> shot_;
};

class Painting : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
};

template <class W>
WidgetPtr keyed(std::shared_ptr<W> w, const char* key) {
  w->key = key;
  return w;
}

TEST_F(Painting, BordersAreEquallyWideOnEverySideAtEveryScale) {
  struct Case {
    unsigned dpi;
    int thin, thick;  // device pixels of a 1- and a 2-px border
  } cases[] = {{96, 1, 2}, {120, 1, 3}, {144, 2, 3}, {168, 2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    // Edges at fractions of a logical pixel, as layout gives them.
    auto tree = make<Application>(
        "borders", blackOnWhite(),
        make<Padding>(EdgeInsets{10.3, 7.7, 0, 0},
                      make<Column>(Widgets{keyed(std::make_shared<SizedBox>(201.4, 90.6, make<Card>(make<SizedBox>(std::nullopt, std::nullopt))), "card"),
                                           make<SizedBox>(std::nullopt, 13.3),
                                           keyed(std::make_shared<Box>(BoxStyle{.color = 0xFFFFFFFF,
                                                                                .border = 0xFF000000,
                                                                                .borderWidth = 2,
                                                                                .radius = 12,
                                                                                .padding = EdgeInsets::all(30)},
                                                                       make<SizedBox>(150.5, 20.2)),
                                                 "field")})));
    Frame f(tree, c.dpi, L"borders-" + std::to_wstring(c.dpi) + L".png");
    ASSERT_TRUE(f.saved());
    double s = f.scale();
    for (auto [key, want] : {std::pair<const char*, int>{"card", c.thin}, {"field", c.thick}}) {
      SCOPED_TRACE(key);
      Rect r = f.byKey(key)->rect;
      int left = int(std::floor(r.x * s)), right = int(std::ceil(r.right() * s));
      int top = int(std::floor(r.y * s)), bottom = int(std::ceil(r.bottom() * s));
      int midX = (left + right) / 2, midY = (top + bottom) / 2;
      // Dark pixels met crossing each side, from two pixels outside to eight inside.
      auto across = [&](int x, int y, int dx, int dy) {
        int n = 0;
        for (int i = -2; i < 8; ++i) n += f.dark(x + dx * i, y + dy * i);
        return n;
      };
      EXPECT_EQ(across(left, midY, 1, 0), want) << "left";
      EXPECT_EQ(across(right - 1, midY, -1, 0), want) << "right";
      EXPECT_EQ(across(midX, top, 0, 1), want) << "top";
      EXPECT_EQ(across(midX, bottom - 1, 0, -1), want) << "bottom";
    }
  }
}

TEST_F(Painting, CharacterBeyondThePlaneIsMeasuredAndDrawnAsOneGlyph) {
  for (unsigned dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    auto text = keyed(std::make_shared<Text>(kGrinning, TextStyle{.size = 40, .color = 0xFF000000}), "text");
    Frame f(make<Application>("glyph", blackOnWhite(), make<Padding>(EdgeInsets::all(20), text)), dpi,
            L"supplementary-" + std::to_wstring(dpi) + L".png");
    ASSERT_TRUE(f.saved());

    // Measured as one character: the pair alone, and within a line.
    ResolvedStyle st;
    st.family = "DM Sans";
    st.size = 40;
    Fonts& fonts = f.fonts();
    std::vector<Fonts::Piece> parts = fonts.pieces(std::string("a") + kGrinning + "b", st);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1].text.size(), 2u);
    EXPECT_TRUE(parts[1].missing) << "DM Sans has no emoji";
    double one = fonts.width(kGrinning, st);
    EXPECT_GT(one, 0);
    EXPECT_NEAR(fonts.width(std::string(kGrinning) + kGrinning, st), 2 * one, 0.5);
    EXPECT_NEAR(fonts.width(std::string("a") + kGrinning + "b", st),
                fonts.width("a", st) + one + fonts.width("b", st), 1.0);

    // Drawn as one glyph: its ink is a single run of columns.
    Rect r = f.byKey("text")->rect;
    double s = f.scale();
    int runs = 0, inked = 0;
    bool inRun = false;
    for (int x = int(r.x * s) - 2; x < int(r.right() * s) + 2; ++x) {
      bool ink = false;
      for (int y = int(r.y * s); y < int(r.bottom() * s) && !ink; ++y) ink = f.dark(x, y);
      if (ink && !inRun) ++runs;
      inked += ink;
      inRun = ink;
    }
    EXPECT_EQ(runs, 1);
    EXPECT_GT(inked, 3);
  }
}

}  // namespace
}  // namespace quorvel::tk::win32
