// Keyboard focus, keys, focus rings and hover, headless.
#include <gtest/gtest.h>

#include "toolkit/tester.h"

namespace quorvel::tk {
namespace {

// The seed and font match those of the fallback in Element::theme(), so a tree themed with this
// looks the same as one with no ThemeHolder above it.
Theme seedTheme() { return Theme::material3(*lightSchemeFromSeed(0xFF1769D2), "Roboto"); }

// The application's look: blue filled buttons on a pale page, white cards.
Theme brandLikeTheme() {
  // Roles not overwritten below keep their seeded values. The dialog case of the contrast test
  // reads one of them, surfaceContainerHigh.
  Theme t = seedTheme();
  t.colors.primary = 0xFF1769D2;
  t.colors.onPrimary = 0xFFFFFFFF;
  t.colors.surface = 0xFFFFFFFF;
  t.colors.onSurface = 0xFF26364B;
  t.scaffoldBackground = 0xFFF4F7FC;
  t.appBar = {0xFFFFFFFF, 0xFF102F61, 0, false, 64};
  t.card = {0xFFFFFFFF, 0, 16, 0xFFDCE5F1, 1, 4};
  return t;
}

// Sets the key while the widget is still mutable, since a WidgetPtr points to a const Widget. It
// returns the concrete type, so the result can still be used as a W.
template <class W>
std::shared_ptr<W> keyedAs(std::shared_ptr<W> w, const std::string& key) {
  w->key = key;
  return w;
}

// A stateful page whose parts the test switches.
struct Switches {
  // The page holds only a raw pointer to this, so it is declared before the Tester and outlives
  // it. Changing a value here marks nothing dirty; the page sees it at its next build.
  bool fieldEnabled = true;
  int pressedA = 0, pressedC = 0;
  std::vector<std::string> submitted;
};

class KeysPage final : public StatefulWidget {
 public:
  explicit KeysPage(Switches* s) : s(s) {}
  Switches* s;
  std::unique_ptr<State> createState() const override;
};

struct KeysPageState final : StateOf<KeysPage> {
  // The state mounted most recently, through which a test calls setState() from outside the tree.
  // It is not cleared on dispose, so use it only while the Tester that built the page is alive.
  static inline KeysPageState* last = nullptr;
  void initState() override { last = this; }
  WidgetPtr build(BuildContext&) override {
    Switches* s = widget().s;
    // Each build makes new widgets. The keys match them to the existing elements, which is how
    // focus and typed text survive a rebuild.
    auto field = keyedAs(std::make_shared<TextField>(TextFieldOptions{
                             .label = "Kod",
                             .enabled = s->fieldEnabled,
                             .onSubmitted = [s](const std::string& v) { s->submitted.push_back(v); }}),
                         "field");
    auto tile = keyedAs(std::make_shared<ExpansionTile>(
                            nullptr, make<Text>("Kafel"), nullptr,
                            Widgets{keyedAs(std::make_shared<TextField>(TextFieldOptions{.label = "Szukaj"}), "search")}),
                        "tile");
    // Gives the Tab order field, A, tile, C. B has no callback and is therefore disabled and
    // passed over; "search" joins after the tile only while the tile is open.
    Widgets items{field,
                  keyedAs(std::make_shared<FilledButton>("A", [s] { ++s->pressedA; }), "A"),
                  keyedAs(std::make_shared<FilledButton>("B", nullptr), "B"),
                  make<Card>(tile),
                  keyedAs(std::make_shared<TextButton>("C", [s] { ++s->pressedC; }), "C")};
    return make<Page>(make<AppBar>(make<Text>("quorvel"), Widgets{}),
                      make<ScrollView>(make<Column>(items, 8, CrossAxis::stretch)));
  }
};

// Defined out of line because KeysPageState must be complete here, and it in turn needs the
// complete KeysPage.
std::unique_ptr<State> KeysPage::createState() const { return std::make_unique<KeysPageState>(); }

// Gives an empty string both when nothing has the focus and when the focused element has no key.
std::string focusedKey(Tester& t) {
  Element* e = t.focusedElement();
  return e ? e->widget().key : "";
}

TEST(Keyboard, TabAndShiftTabVisitEveryEnabledControlInOrder) {
  Switches s;
  Tester t(make<Application>("test", seedTheme(), make<KeysPage>(&s)), {400, 300});
  // With nothing focused, the first Tab lands on the first control. The repeated "field" at the
  // end checks the wrap from C.
  const std::vector<std::string> forward{"field", "A", "tile", "C", "field"};
  for (const auto& want : forward) {
    EXPECT_TRUE(t.key(Key::tab));
    EXPECT_EQ(focusedKey(t), want);
  }
  // Backwards from the first: around the end.
  for (const std::string want : {"C", "tile", "A", "field"}) {
    t.key(Key::tab, true);
    EXPECT_EQ(focusedKey(t), want);
  }
  // An open tile's field follows the tile.
  t.key(Key::tab);
  // The backwards loop ended on the field, so two Tabs pass A and reach the tile.
  t.key(Key::tab);
  ASSERT_EQ(focusedKey(t), "tile");
  t.key(Key::enter);
  t.key(Key::tab);
  EXPECT_EQ(focusedKey(t), "search");
  // The last control reached is scrolled into view in the short viewport.
  t.key(Key::tab);
  // The viewport is 300 high, so a bottom edge within 300 shows that moving the focus also
  // scrolled the page.
  Element* c = t.findKey("C");
  EXPECT_EQ(t.focusedElement(), c);
  EXPECT_LE(c->rect.bottom(), 300);
}

TEST(Keyboard, EnterAndSpacePressTheFocusedControl) {
  // Each row runs on a fresh page, so the counts are totals and not differences. Both counters are
  // compared in every row, which also catches a press that reaches the wrong button.
  struct Case {
    std::string control;
    Key key;
    int pressedA, pressedC;
    bool tileOpen;
    std::vector<std::string> submitted;
    bool handled;
  } cases[] = {
      {"A", Key::enter, 1, 0, false, {}, true},
      {"A", Key::space, 1, 0, false, {}, true},
      {"C", Key::enter, 0, 1, false, {}, true},
      {"C", Key::space, 0, 1, false, {}, true},
      {"tile", Key::enter, 0, 0, true, {}, true},
      {"tile", Key::space, 0, 0, true, {}, true},
      {"field", Key::enter, 0, 0, false, {"QV"}, true},
      {"field", Key::space, 0, 0, false, {}, false},  // typed as a character, not a press
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control + (c.key == Key::enter ? " Enter" : " Space"));
    Switches s;
    Tester t(make<Application>("test", seedTheme(), make<KeysPage>(&s)));
    // Text goes in before the focus is set, because entering text leaves the field focused. Only
    // the row that presses Enter on the field should submit this "QV".
    t.enterText(t.findKey("field"), "QV");
    t.app().setFocus(t.findKey(c.control)->id());
    EXPECT_EQ(t.key(c.key), c.handled);
    EXPECT_EQ(s.pressedA, c.pressedA);
    EXPECT_EQ(s.pressedC, c.pressedC);
    EXPECT_EQ(ExpansionTile::isOpen(*t.findKey("tile")), c.tileOpen);
    EXPECT_EQ(s.submitted, c.submitted);
    EXPECT_EQ(focusedKey(t), c.control);
  }
  // Pressed twice, the tile closes again.
  Switches s;
  Tester t(make<Application>("test", seedTheme(), make<KeysPage>(&s)));
  t.app().setFocus(t.findKey("tile")->id());
  // Space opens and Enter closes: both keys toggle the same state, so they can be mixed.
  t.key(Key::space);
  t.key(Key::enter);
  EXPECT_FALSE(ExpansionTile::isOpen(*t.findKey("tile")));
  EXPECT_FALSE(t.key(Key::escape)) << "no dialog to dismiss";
}

TEST(Keyboard, DisabledControlKeepsTheFocusUntilEnabledAgain) {
  Switches s;
  Tester t(make<Application>("test", seedTheme(), make<KeysPage>(&s)));
  t.enterText(t.findKey("field"), "QV-1");
  // The id is kept instead of the key, so the later comparisons prove that this very element held
  // the focus, not a replacement with the same key.
  std::uint64_t field = t.findKey("field")->id();
  // Looks through the whole painted page for a rounded stroke of width 2, which the field draws
  // only while it is focused and enabled.
  auto ringOf = [&] {
    for (auto& op : t.paint().ops)
      if (op.kind == PaintOp::strokeRoundRect && op.width == 2) return true;
    return false;
  };
  ASSERT_TRUE(ringOf());
  // An operation runs: the field is disabled and shows no focus.
  KeysPageState::last->setState([&] { s.fieldEnabled = false; });
  t.pump();
  EXPECT_EQ(t.app().focused(), field);
  EXPECT_FALSE(ringOf());
  // App::key() asks focusable() before it passes on Enter, so a disabled control that still holds
  // the focus gets no press and the key counts as unhandled.
  EXPECT_FALSE(t.key(Key::enter));
  EXPECT_TRUE(s.submitted.empty());
  // It ends: the focus is where it was.
  KeysPageState::last->setState([&] { s.fieldEnabled = true; });
  t.pump();
  EXPECT_EQ(t.app().focused(), field);
  EXPECT_TRUE(ringOf());
  // Submitting "QV-1" also shows that the typed text survived both rebuilds.
  t.key(Key::enter);
  EXPECT_EQ(s.submitted, std::vector<std::string>{"QV-1"});

  // Tab from a disabled focused field goes on from its place.
  KeysPageState::last->setState([&] { s.fieldEnabled = false; });
  t.pump();
  // moveFocus() keeps the focused field in its sequence although it is disabled: field, A, tile,
  // C. Tab goes from index 0 to 1, which is A. By the next call the field has dropped out, so
  // Shift+Tab from A, now index 0, wraps to C.
  t.key(Key::tab);
  EXPECT_EQ(focusedKey(t), "A");
  t.key(Key::tab, true);
  EXPECT_EQ(focusedKey(t), "C") << "the disabled field is not a stop";
}

// A page whose button opens the confirmation dialog.
class DialogPage final : public StatelessWidget {
 public:
  explicit DialogPage(std::vector<bool>* answers) : answers(answers) {}
  std::vector<bool>* answers;
  WidgetPtr build(BuildContext& ctx) const override {
    // The callback copies these pointers instead of capturing `this`, because a rebuild may
    // replace the widget while the element behind ctx stays.
    auto* out = answers;
    App* app = &ctx.app();
    Element* where = &ctx;
    auto open = keyedAs(std::make_shared<TextButton>("Odłącz urządzenie",
                                                     [out, app, where] {
                                                       showDialog(*where,
                                                                  make<AlertDialog>(
                                                                      "Odłączyć urządzenie?", "Treść",
                                                                      Widgets{make<TextButton>("Anuluj", [app] { app->closeDialog(false); }),
                                                                              make<FilledButton>("Odłącz", [app] { app->closeDialog(true); })}),
                                                                  [out](bool yes) { out->push_back(yes); });
                                                     }),
                        "open");
    // The opener sits between two other controls, so focus that returned to the first or last stop
    // by accident would not pass for focus given back.
    return make<Column>(Widgets{make<TextField>(TextFieldOptions{.label = "Pole"}), open,
                                make<OutlinedButton>("Dalej", [] {})});
  }
};

TEST(Keyboard, DialogFocusesItsFirstButtonAndGivesTheFocusBack) {
  // `close` starts with the focus on the dialog's first button. The Space row therefore needs one
  // Tab to reach the second button, the only one that answers true.
  struct Case {
    std::string name;
    std::function<void(Tester&)> close;
    bool answer;
  } cases[] = {
      {"Escape", [](Tester& t) { EXPECT_TRUE(t.key(Key::escape)); }, false},
      {"Enter on the first button", [](Tester& t) { t.key(Key::enter); }, false},
      {"Space on the second button", [](Tester& t) {
         t.key(Key::tab);
         t.key(Key::space);
       }, true},
      {"a press beside it", [](Tester& t) { t.app().tapAt({2, 2}); t.pump(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> answers;
    Tester t(make<Application>("test", seedTheme(), make<DialogPage>(&answers)));
    // From no focus, the first Tab reaches the text field and the second the opener.
    t.key(Key::tab);
    t.key(Key::tab);
    ASSERT_EQ(focusedKey(t), "open");
    t.key(Key::enter);
    ASSERT_EQ(t.app().dialogCount(), 1u);
    // showDialog() itself does not move the focus. The next frame does, once the dialog's elements
    // exist.
    Element* first = t.focusedElement();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->widgetAs<Button>()->label, "Anuluj");
    // Tab stays inside the dialog.
    t.key(Key::tab);
    EXPECT_EQ(t.focusedElement()->widgetAs<Button>()->label, "Odłącz");
    // With two buttons in the dialog, the second Tab wraps to the first. The three controls of the
    // page below are not in the input layer.
    t.key(Key::tab);
    EXPECT_EQ(t.focusedElement()->widgetAs<Button>()->label, "Anuluj");
    c.close(t);
    EXPECT_EQ(t.app().dialogCount(), 0u);
    // Comparing the whole vector checks the answer and also that onClosed ran exactly once.
    EXPECT_EQ(answers, std::vector<bool>{c.answer});
    EXPECT_EQ(focusedKey(t), "open");
    // Space works on it at once.
    t.key(Key::space);
    EXPECT_EQ(t.app().dialogCount(), 1u);
  }
}

TEST(FocusRing, ContrastsWithTheButtonAndWhatSurroundsIt) {
  // Puts the button on the surface under test. Dialogs don't come through here, since they are
  // shown by the App and not built into the page.
  auto place = [](const std::string& where, WidgetPtr button) -> WidgetPtr {
    if (where == "card") return make<Card>(button);
    if (where == "app bar") return make<AppBar>(make<Text>("quorvel"), Widgets{button});
    return button;
  };
  // Two themes, four places and four button variants make 32 combinations, each with its own
  // Tester.
  for (const auto& [themeName, theme] : {std::pair{"seed", seedTheme()}, std::pair{"brand", brandLikeTheme()}}) {
    for (const std::string where : {"page", "card", "app bar", "dialog"}) {
      std::vector<std::shared_ptr<Button>> buttons{
          std::make_shared<FilledButton>("Synchronizuj teraz", [] {}),
          std::make_shared<OutlinedButton>("Skanuj Data Matrix", [] {}),
          std::make_shared<TextButton>("Odłącz urządzenie", [] {}),
          std::make_shared<IconButton>(0xE931, [] {}, "Ukryj w tray")};
      for (auto& b : buttons) {
        SCOPED_TRACE(std::string(themeName) + ", " + where + ", variant " + std::to_string(int(b->variant)));
        b->key = "b";
        // In the dialog case the page holds only text, so the key "b" exists once, inside the
        // dialog.
        WidgetPtr body = where == "dialog" ? make<Text>("Pod spodem") : place(where, b);
        Tester t(make<Application>("test", theme, make<Page>(nullptr, make<Column>(Widgets{body}))));
        if (where == "dialog") {
          t.app().showDialog(make<AlertDialog>("Tytuł", "Treść", Widgets{b}), nullptr);
          // This frame must come before the focus is cleared: it is the one that gives the new
          // dialog its focus and would otherwise undo setFocus(0). The check for no ring below
          // needs an unfocused button.
          t.pump();
          t.app().setFocus(0);  // the dialog gave it to its button
          t.pump();
        }
        Element* e = t.findKey("b");
        ASSERT_TRUE(e);
        const Color behind = backdropColor(*e);
        const Color expected = where == "card"     ? theme.card.color
                               : where == "dialog" ? theme.colors.surfaceContainerHigh
                               : where == "app bar" ? theme.appBar.background
                                                    : theme.scaffoldBackground;
        EXPECT_EQ(behind, expected);
        // A button without a fill shows what lies behind it, so the ring is then measured against
        // the backdrop in both checks.
        const Color fill = b->colors(*e).fill.value_or(behind);
        const Color ring = b->focusRing(*e);
        // The ring runs along the button's edge, with the fill on one side and the backdrop on the
        // other, so it has to stand out from both.
        EXPECT_GE(contrastRatio(ring, fill), kMinRingContrast) << std::hex << ring << " on " << fill;
        EXPECT_GE(contrastRatio(ring, behind), kMinRingContrast) << std::hex << ring << " beside " << behind;

        // Painted while focused only, over the button's edge.
        auto rings = [&] {
          std::vector<PaintOp> out;
          for (auto& op : t.paint().ops)
            if (op.kind == PaintOp::strokeRoundRect && op.color == ring && op.width == kFocusRingWidth)
              out.push_back(op);
          return out;
        };
        EXPECT_TRUE(rings().empty());
        // setFocus() only schedules a frame; the ring shows in the paint after the pump.
        t.app().setFocus(e->id());
        t.pump();
        auto drawn = rings();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].rect, e->rect);
      }
    }
  }
}

TEST(FocusRing, ContrastArithmetic) {
  // Black and white have luminances 0 and 1, so their ratio is (1 + 0.05) / (0 + 0.05) = 21. Equal
  // colours give 1, the lowest possible value.
  struct Case {
    Color a, b;
    double ratio;
  } cases[] = {{0xFF000000, 0xFFFFFFFF, 21}, {0xFFFFFFFF, 0xFFFFFFFF, 1}, {0xFF1769D2, 0xFFFFFFFF, 5.3},
               {0xFF1769D2, 0xFF102F61, 2.49}};  // the navy ring on a blue button: too faint
  for (auto& c : cases) EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.05) << std::hex << c.a << " " << c.b;
  // Halfway to black halves each channel: 0x20, 0x40 and 0x60 become 0x10, 0x20 and 0x30. Alpha is
  // taken from the first colour.
  EXPECT_EQ(mix(0xFF204060, 0xFF000000, 0.5), 0xFF102030u);
}

TEST(Hover, ButtonsAndTilesShowThePointer) {
  Switches s;
  Tester t(make<Application>("test", seedTheme(), make<KeysPage>(&s)));
  // Counts filled shapes whose alpha byte is 0x14 and which lie wholly inside the element. Empty
  // rects are left out because they cover nothing.
  auto overlays = [&](Element* e) {
    int n = 0;
    for (auto& op : t.paint().ops)
      if ((op.kind == PaintOp::fillRoundRect || op.kind == PaintOp::fillRect) && (op.color >> 24) == 0x14 &&
          op.rect.intersect(e->rect) == op.rect && !op.rect.empty())
        ++n;
    return n;
  };
  struct Case {
    std::string key;
    int overlays;
  } cases[] = {{"A", 1}, {"C", 1}, {"tile", 1}, {"B", 0}};  // B is disabled
  for (auto& c : cases) {
    SCOPED_TRACE(c.key);
    Element* e = t.findKey(c.key);
    // Checked before, during and after hovering, so a permanent overlay or one that stays behind
    // fails too.
    EXPECT_EQ(overlays(e), 0);
    t.hover(e);
    EXPECT_EQ(overlays(e), c.overlays);
    t.hover(nullptr);
    EXPECT_EQ(overlays(e), 0);
  }
}

TEST(ExpansionTileText, FieldInsideKeepsItsTextWhileClosed) {
  Switches s;
  Tester t(make<Application>("test", seedTheme(), make<KeysPage>(&s)));
  t.tap(t.findKey("tile"));
  t.enterText(t.findKey("search"), "alpha");
  t.tap(t.findKey("tile"));
  // The closed tile has no element for the field at all, so the text has to outlive that element.
  // The field is looked up again after reopening because the earlier pointer is gone.
  ASSERT_EQ(t.findKey("search"), nullptr);
  t.tap(t.findKey("tile"));
  EXPECT_EQ(t.fieldText(t.findKey("search")), "alpha");
}

}  // namespace
}  // namespace quorvel::tk
