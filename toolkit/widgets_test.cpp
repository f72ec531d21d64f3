/*
 * Lays out, paints and taps small widget trees through a Tester and checks the resulting sizes,
 * positions, paint operations and callbacks. Each test wraps its widgets with app(), which puts
 * them in an Application with one fixed theme, then finds elements by key, type or text. The
 * expected numbers are worked out by hand from the sizes and gaps passed in, so changing an input
 * means recalculating them. Input such as a tap or a scroll comes before the geometry or paint
 * output that it should affect is read.
 */
#include <gtest/gtest.h>

#include "toolkit/tester.h"

namespace quorvel::tk {
namespace {

Theme testTheme() { return Theme::material3(*lightSchemeFromSeed(0xFF1769D2), "Roboto"); }

WidgetPtr app(WidgetPtr home) { return make<Application>("test", testTheme(), home); }

// Writes the key into the widget itself, not into a copy, which is why the const has to be cast
// away. Keying the same widget twice leaves only the second key.
WidgetPtr keyed(WidgetPtr w, const std::string& key) {
  std::const_pointer_cast<Widget>(w)->key = key;
  return w;
}

WidgetPtr box(double w, double h, const std::string& key) { return keyed(make<SizedBox>(w, h), key); }

TEST(Layout, HalvesSplitTheWidthAroundTheGap) {
  Tester t(app(make<Column>(Widgets{make<SizedBox>(412, std::nullopt,
                                                  halves(box(10, 20, "l"), box(10, 30, "r"), 12))})),
           {600, 400});
  Element* l = t.findKey("l");
  Element* r = t.findKey("r");
  // The gap comes off first and the rest is shared: (412 - 12) / 2 = 200. The right half then
  // starts at 200 + 12 = 212.
  EXPECT_DOUBLE_EQ(l->size.width, 200);
  EXPECT_DOUBLE_EQ(r->size.width, 200);
  EXPECT_DOUBLE_EQ(r->rect.x - l->rect.x, 212);
  EXPECT_DOUBLE_EQ(r->rect.y, l->rect.y);  // aligned at the top
}

TEST(Layout, WrapFlowsOntoFurtherLines) {
  struct Case {
    double width, cardWidth;
    // Positions of the second card (y1, x1) and the third card's y. At 459 each card fills a line,
    // so lines start at 0, 50 + 4 = 54 and 108. At 460 two cards of (460 - 8) / 2 = 226 share a
    // line, the second at 226 + 8 = 234.
    double y1, x1, y2;
  } cases[] = {{459, 459, 54, 0, 108}, {460, 226, 0, 234, 54}, {512, 252, 0, 260, 54}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.width);
    auto cards = make<LayoutBuilder>([](BuildContext&, const Constraints& k) {
      double w = k.maxWidth >= 460 ? (k.maxWidth - 8) / 2 : k.maxWidth;
      Widgets items;
      for (int i = 0; i < 3; ++i) items.push_back(box(w, 50, "c" + std::to_string(i)));
      return make<Wrap>(items, 8, 4);
    });
    Tester t(app(make<Column>(Widgets{make<SizedBox>(c.width, std::nullopt, cards)})),
             {800, 600});
    EXPECT_DOUBLE_EQ(t.findKey("c0")->size.width, c.cardWidth);
    EXPECT_DOUBLE_EQ(t.findKey("c1")->rect.x, c.x1);
    EXPECT_DOUBLE_EQ(t.findKey("c1")->rect.y, c.y1);
    EXPECT_DOUBLE_EQ(t.findKey("c2")->rect.y, c.y2);
  }
}

TEST(Layout, MaxWidthCentresAndColumnSpaces) {
  Tester t(app(make<MaxWidth>(560, make<Column>(Widgets{box(100, 10, "a"), box(100, 10, "b")}, 6,
                                                   CrossAxis::center))),
           {900, 600});
  Element* a = t.findKey("a");
  Element* b = t.findKey("b");
  EXPECT_DOUBLE_EQ(a->rect.x, 170 + 230);  // column 560 wide at 170, child centred in it
  // The first box's height plus the column's spacing: 10 + 6.
  EXPECT_DOUBLE_EQ(b->rect.y - a->rect.y, 16);
}

TEST(Layout, RowOfMinimalSizeTakesOnlyWhatItNeeds) {
  Tester t(app(make<Center>(keyed(make<Row>(Widgets{box(32, 32, "logo"), make<SizedBox>(8, std::nullopt),
                                                     box(40, 20, "word")},
                                            0, CrossAxis::center, MainSize::min),
                                  "row"))),
           {400, 300});
  // The children's widths alone, 32 + 8 + 40, although the view is 400 wide.
  EXPECT_DOUBLE_EQ(t.findKey("row")->size.width, 80);
  // Centring a word 20 high beside a logo 32 high leaves (32 - 20) / 2 above it.
  EXPECT_DOUBLE_EQ(t.findKey("word")->rect.y - t.findKey("logo")->rect.y, 6);
}

TEST(Scrolling, ContentScrollsAndClampsAndRevealsTargets) {
  Widgets rows;
  for (int i = 0; i < 30; ++i) rows.push_back(box(100, 50, "r" + std::to_string(i)));
  int pressed = 0;
  rows.push_back(make<FilledButton>("Na dole", [&] { ++pressed; }));
  Tester t(app(make<ScrollView>(make<Column>(rows))), {400, 300});
  Element* sv = t.findType<ScrollView>().at(0);
  // Thirty rows of 50 and a button of 40 make 1540 of content; less the 300 in view, 1240 can be
  // scrolled.
  EXPECT_DOUBLE_EQ(ScrollView::maxOffset(*sv), 30 * 50 + 40 - 300);
  // Far more than the 1240 available, so the offset has to stop at the limit. The opposite call
  // below does the same for the top.
  ScrollView::scrollBy(*sv, 10000);
  t.pump();
  EXPECT_DOUBLE_EQ(ScrollView::offset(*sv), ScrollView::maxOffset(*sv));
  ScrollView::scrollBy(*sv, -10000);
  t.pump();
  EXPECT_DOUBLE_EQ(t.findKey("r0")->rect.y, 0);
  // A press on something below the view scrolls it in first.
  t.tapText("Na dole");
  EXPECT_EQ(pressed, 1);
  EXPECT_GT(ScrollView::offset(*sv), 0);
}

TEST(Text, WrapsToTheWidthAndCentresLines) {
  // The stand-in measurer gives 7 px per character at size 14.
  Tester t(app(make<Column>(
               Widgets{make<SizedBox>(70, std::nullopt, make<Text>("aaaa bbbbbb cc", TextStyle{14}, TextAlign::center))})),
           {400, 300});
  // At 7 px a character, 70 px hold ten. "aaaa bbbbbb" needs eleven and breaks after the first
  // word; "bbbbbb cc" needs nine and stays whole. The first line is 28 px wide, so centring starts
  // it at 21.
  Element* e = t.findType<Text>().at(0);
  RecordingCanvas c = t.paint();
  std::vector<std::string> lines;
  double firstX = -1;
  for (auto& op : c.ops)
    if (op.kind == PaintOp::textRun) {
      if (firstX < 0) firstX = op.rect.x;
      lines.push_back(op.text);
    }
  EXPECT_EQ(lines, (std::vector<std::string>{"aaaa", "bbbbbb cc"}));
  EXPECT_DOUBLE_EQ(e->size.width, 70);
  EXPECT_DOUBLE_EQ(firstX, (70 - 28) / 2.0);
}

TEST(TextFields, FocusedBorderIsTwoPixelsInTheFocusColour) {
  Theme th = testTheme();
  Tester t(app(make<Column>(Widgets{make<TextField>(TextFieldOptions{.label = "Kod", .hint = "QV-ABCD"})})));
  // Paints again on every call, so the same lambda reads the border before and after the tap. With
  // no outline painted it returns an operation of another kind.
  auto border = [&] {
    for (auto& op : t.paint().ops)
      if (op.kind == PaintOp::strokeRoundRect) return op;
    return PaintOp{PaintOp::clip};
  };
  EXPECT_EQ(border().width, th.input.borderWidth);
  EXPECT_EQ(border().color, th.input.border);
  t.tap(t.findType<TextField>().at(0));
  EXPECT_EQ(border().width, 2);
  EXPECT_EQ(border().color, th.input.focusedBorder);
  bool hint = false;
  for (auto& op : t.paint().ops) hint = hint || op.text == "QV-ABCD";
  EXPECT_TRUE(hint);
}

TEST(Progress, RingFillsToItsValueOverTheTrack) {
  Tester t(app(make<Center>(make<Ring>(0.75, make<Text>("75%"), 44, 5, 0xFFE3EAF4))));
  std::vector<PaintOp> arcs;
  for (auto& op : t.paint().ops)
    if (op.kind == PaintOp::arc) arcs.push_back(op);
  // Stops the test here on a wrong count, since the lines below index both arcs. The track comes
  // first as a full circle, then the value: 0.75 * 360 = 270 degrees.
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_EQ(arcs[0].color, 0xFFE3EAF4u);
  EXPECT_DOUBLE_EQ(arcs[0].value, 360);
  EXPECT_DOUBLE_EQ(arcs[1].value, 270);
  EXPECT_DOUBLE_EQ(arcs[1].width, 5);
  EXPECT_DOUBLE_EQ(t.findType<Ring>().at(0)->size.width, 44);
  Element* label = t.findText("75%");
  Element* ring = t.findType<Ring>().at(0);
  EXPECT_NEAR(label->rect.center().x, ring->rect.center().x, 0.5);
}

TEST(Tiles, OpenAndCloseFromTheHeaderOnly) {
  int inner = 0;
  Tester t(app(make<ExpansionTile>(make<Icon>(icons::apps), make<Text>("Zainstalowane aplikacje (2)"),
                                   make<Text>("podtytuł"),
                                   Widgets{make<ListRow>(nullptr, make<Text>("Alpha"), make<Text>("1.0\npkg")),
                                           make<TextButton>("Pokaż kolejne", [&] { ++inner; })})));
  EXPECT_FALSE(t.hasText("Alpha"));
  t.tapText("Zainstalowane aplikacje (2)");
  // Fatal on failure, because the taps that follow need the open tile's contents.
  ASSERT_TRUE(t.hasText("Alpha"));
  t.tapText("Alpha");  // a row inside is no header: the tile stays open
  EXPECT_TRUE(t.hasText("Alpha"));
  t.tapText("Pokaż kolejne");
  EXPECT_EQ(inner, 1);
  // The subtitle belongs to the header, so tapping it closes the tile just as the title opened it.
  t.tapText("podtytuł");
  EXPECT_FALSE(t.hasText("Alpha"));
}

}  // namespace
}  // namespace quorvel::tk
