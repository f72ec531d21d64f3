/*
 * Checks the brand theme, the two marks and the application root at two levels. Some tests read
 * theme fields directly; others lay out a widget tree in a Tester and inspect element rectangles
 * or recorded paint operations, which shows that the toolkit applies the values. Expected colours
 * are written as literals, so an accidental edit of a brand constant fails here. The root test
 * replaces the task runner before building the app, which keeps background work from changing the
 * screen.
 */
#include "ui/brand.h"

#include <gtest/gtest.h>

#include "toolkit/tester.h"
#include "ui/registration_page.h"

namespace quorvel::ui {
namespace {

using namespace tk;

// Covers both halves of the scheme: roles the theme overwrites, and roles that must still come
// from the seed. Changing the seed breaks the second group even if primary stays the same.
TEST(BrandTheme, ReplacedRolesAndSeedDerivedRoles) {
  Theme t = QuorvelBrand::theme();
  const ColorScheme& c = t.colors;
  EXPECT_EQ(c.primary, 0xFF1769D2u);
  EXPECT_EQ(c.onPrimary, 0xFFFFFFFFu);
  EXPECT_EQ(c.secondary, 0xFF0095FFu);
  EXPECT_EQ(c.error, 0xFFE53935u);
  EXPECT_EQ(c.surface, 0xFFFFFFFFu);
  EXPECT_EQ(c.onSurface, 0xFF26364Bu);
  EXPECT_EQ(c.outline, 0xFFDCE5F1u);
  // Roles the seed algorithm derives from 0xFF1769D2 (tonal spot, light).
  EXPECT_EQ(c.primaryContainer, 0xFFD7E2FFu);
  EXPECT_EQ(c.secondaryContainer, 0xFFDAE2F9u);
  EXPECT_EQ(c.tertiary, 0xFF705574u);
  EXPECT_EQ(c.surfaceContainerHigh, 0xFFE8E7EEu);
  EXPECT_EQ(c.onSurfaceVariant, 0xFF44474Eu);
  EXPECT_EQ(c.inversePrimary, 0xFFACC7FFu);
  EXPECT_EQ(t.fontFamily, "DM Sans");
}

// Sizes and weights are checked beside the colours because recolouring must leave the type scale
// intact: headlineSmall stays 24 and titleSmall keeps weight 500.
TEST(BrandTheme, TextStylesRecolouredSizesKept) {
  Theme t = QuorvelBrand::theme();
  EXPECT_EQ(t.text.headlineSmall.color, 0xFF102F61u);
  EXPECT_EQ(t.text.displayLarge.color, 0xFF102F61u);
  EXPECT_EQ(t.text.headlineSmall.size, 24);
  // titleSmall belongs to the body group, so it takes the body colour and not the heading colour.
  for (const TextStyle* s : {&t.text.titleSmall, &t.text.bodyMedium, &t.text.bodySmall, &t.text.labelLarge})
    EXPECT_EQ(s->color, 0xFF26364Bu);
  EXPECT_EQ(t.text.titleSmall.weight, 500);
  EXPECT_EQ(t.text.bodySmall.size, 12);
  EXPECT_EQ(t.scaffoldBackground, 0xFFF4F7FCu);
  EXPECT_EQ(t.appBar.background, 0xFFFFFFFFu);
  EXPECT_EQ(t.appBar.foreground, 0xFF102F61u);
  EXPECT_EQ(t.appBar.elevation, 0);
  EXPECT_FALSE(t.appBar.surfaceTint);
  EXPECT_EQ(t.card.color, 0xFFFFFFFFu);
  EXPECT_EQ(t.card.radius, 16);
  EXPECT_EQ(t.card.border, 0xFFDCE5F1u);
  EXPECT_EQ(t.card.elevation, 0);
  EXPECT_EQ(t.filledButton.radius, 12);
}

// Compares one seed-derived role and one brand-assigned field, so both sources of values are shown
// to be repeatable.
TEST(BrandTheme, SameThemeEveryTime) {
  Theme a = QuorvelBrand::theme(), b = QuorvelBrand::theme();
  EXPECT_EQ(a.colors.primaryContainer, b.colors.primaryContainer);
  EXPECT_EQ(a.input.focusedBorder, b.input.focusedBorder);
}

// A brand-themed page with the components whose look the theme decides.
WidgetPtr gallery() {
  // The heading passes its style explicitly, while the second text has none and therefore shows
  // the default text colour.
  return make<Application>(
      "quorvel", QuorvelBrand::theme(),
      make<Column>(Widgets{make<Text>("Zarejestruj urządzenie", QuorvelBrand::theme().text.headlineSmall),
                           make<Text>("Treść"),
                           make<TextField>(TextFieldOptions{.label = "Kod rejestracyjny"}),
                           make<OutlinedButton>("Skanuj Data Matrix", [] {}, icons::documentScanner),
                           make<FilledButton>("Zarejestruj urządzenie", [] {}), make<Card>(make<Text>("karta"))}));
}

// Returns a copy of the earliest operation of the given kind. An empty text matches any operation
// of that kind; otherwise the text must be equal, not merely contained.
PaintOp first(const RecordingCanvas& c, PaintOp::Kind kind, const std::string& text = {}) {
  for (auto& op : c.ops)
    if (op.kind == kind && (text.empty() || op.text == text)) return op;
  // ADD_FAILURE marks the test failed without stopping it, so a default operation is returned and
  // the caller's comparisons still run.
  ADD_FAILURE() << "no paint op";
  return {};
}

TEST(BrandTheme, ComponentsDrawnInTheBrandLook) {
  Tester t(gallery());
  RecordingCanvas c = t.paint();
  EXPECT_EQ(first(c, PaintOp::textRun, "Zarejestruj urządzenie").color, 0xFF102F61u);
  EXPECT_EQ(first(c, PaintOp::textRun, "Treść").color, 0xFF26364Bu);

  Element* field = t.findType<TextField>().at(0);
  // Each call paints again and reads the field's current rectangle, so the same lambda serves
  // before and after the tap. Matching the exact rectangle leaves out the rounded shapes of the
  // buttons and the card.
  auto fieldOps = [&] {
    std::vector<PaintOp> ops;
    for (auto& op : t.paint().ops)
      if ((op.kind == PaintOp::fillRoundRect || op.kind == PaintOp::strokeRoundRect) && op.rect == field->rect)
        ops.push_back(op);
    return ops;
  };
  auto unfocused = fieldOps();
  // Fatal on purpose, since the next lines index both entries: the fill is painted first, the
  // border second.
  ASSERT_EQ(unfocused.size(), 2u);
  EXPECT_EQ(unfocused[0].color, 0xFFFFFFFFu);  // white fill
  EXPECT_EQ(unfocused[1].color, 0xFFDCE5F1u);
  EXPECT_EQ(unfocused[1].width, 1);
  EXPECT_EQ(first(c, PaintOp::textRun, "Kod rejestracyjny").color, 0xFF64748Bu);
  // The tap gives the field focus, which switches the border from the outline colour at width 1 to
  // the primary colour at width 2.
  t.tap(field);
  auto focused = fieldOps();
  EXPECT_EQ(focused[1].color, 0xFF1769D2u);
  EXPECT_EQ(focused[1].width, 2);

  // The theme sets 52 as a minimum, so a taller button is also accepted.
  EXPECT_GE(t.findType<OutlinedButton>().at(0)->size.height, 52);
  EXPECT_EQ(t.findType<FilledButton>().at(0)->size.height, 40);  // the toolkit default
}

TEST(BrandMarks, LogoIsTheLabelledAssetAtItsEdge) {
  // Two different edges prove that the size follows the constructor argument; 32 is the one the
  // wordmark uses.
  for (double edge : {96.0, 32.0}) {
    Tester t(make<Application>("quorvel", QuorvelBrand::theme(), make<Column>(Widgets{make<QuorvelLogo>(edge)})));
    Element* img = t.findType<Image>().at(0);
    auto* w = img->widgetAs<Image>();
    EXPECT_EQ(w->asset, "assets/brand/quorvel-logo.png");
    EXPECT_EQ(w->semanticLabel, "quorvel — tarcza z czerwonym dzwonkiem");
    EXPECT_EQ(img->size, (Size{edge, edge}));
  }
}

TEST(BrandMarks, WordmarkRow) {
  // Center lets its child be smaller than the view, which the row width check below depends on.
  Tester t(make<Application>("quorvel", QuorvelBrand::theme(), make<Center>(make<QuorvelWordmark>())));
  Element* logo = t.findType<Image>().at(0);
  Element* word = t.findText("quorvel");
  Element* stop = t.findText(".");
  ASSERT_TRUE(word && stop);
  EXPECT_EQ(logo->size, (Size{32, 32}));
  EXPECT_DOUBLE_EQ(word->rect.x, logo->rect.right() + 8);
  EXPECT_DOUBLE_EQ(stop->rect.x, word->rect.right());  // no gap
  // Centres are compared with a tolerance of half a pixel, as the text height need not match the
  // logo's 32.
  EXPECT_NEAR(word->rect.center().y, logo->rect.center().y, 0.5);
  RecordingCanvas c = t.paint();
  PaintOp w = first(c, PaintOp::textRun, "quorvel"), s = first(c, PaintOp::textRun, ".");
  EXPECT_EQ(w.color, 0xFF102F61u);
  EXPECT_EQ(s.color, 0xFFE53935u);
  // For a text run, width carries the font size and value the weight, here the 25 and 800 of the
  // wordmark's styles.
  EXPECT_EQ(w.width, 25);
  EXPECT_EQ(w.value, 800);
  EXPECT_EQ(s.value, 800);
  // Only as wide as it needs, in the middle of the view.
  Element* row = t.findType<Row>().at(0);
  // The expected width runs from the logo's left edge to the stop's right edge: 32 + 8 + word +
  // stop. A row filling the main axis would be wider.
  EXPECT_DOUBLE_EQ(row->size.width, stop->rect.right() - logo->rect.x);

  // In an app bar narrower than the mark: the word stays whole on one line
  // and the full stop right after it.
  for (double width : {200.0, 120.0}) {
    SCOPED_TRACE(width);
    // At 120 the logo and gap already take 40, leaving at most 80 for the word, the stop and the
    // button.
    Tester narrow(make<Application>(
                      "quorvel", QuorvelBrand::theme(),
                      make<Page>(make<AppBar>(make<QuorvelWordmark>(),
                                              Widgets{make<IconButton>(icons::minimize, [] {}, "Ukryj w tray")}),
                                 make<SizedBox>(std::nullopt, std::nullopt))),
                  {width, 150});
    Element* w = narrow.findText("quorvel");
    Element* st = narrow.findText(".");
    ASSERT_TRUE(w && st);
    // The reference is the word laid out in the roomy view above; an equal size means it neither
    // wrapped nor shrank.
    EXPECT_EQ(w->size, word->size);
    EXPECT_DOUBLE_EQ(st->rect.x, w->rect.right());
    EXPECT_DOUBLE_EQ(st->rect.center().y, w->rect.center().y);
  }
}

// Holds every background job, so the home screen stays at its first frame.
class HeldRunner final : public TaskRunner {
 public:
  // Both callbacks are dropped, not queued, so neither the work nor its completion handler ever
  // runs.
  void run(std::function<void()>, std::function<void(std::exception_ptr)>) override {}
  void post(std::function<void()>) override {}
};

TEST(QuorvelAppRoot, TitleThemeAndHome) {
  // Must precede the Tester, which builds the home screen, so that the page finds the held runner
  // from its first frame.
  setRegistrationEnvironment({nullptr, std::make_shared<HeldRunner>(), {}});
  Tester t(make<QuorvelApp>());
  auto* a = t.findType<Application>().at(0)->widgetAs<Application>();
  EXPECT_EQ(a->title, "quorvel");
  EXPECT_EQ(a->theme.scaffoldBackground, 0xFFF4F7FCu);
  EXPECT_FALSE(t.findType<QuorvelWordmark>().empty());  // the home screen's app bar
  EXPECT_TRUE(t.hasText("Zarejestruj urządzenie"));
}

}  // namespace
}  // namespace quorvel::ui
