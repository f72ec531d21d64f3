/*
 * Builds small widget trees inside a Tester, which runs them without a window on a fake clock, and
 * checks what survives or resets as they change. Where a tree must change, a Harness supplies it:
 * its build function branches on `step`, and the test sets `step` inside setState on
 * HarnessState::last, then pumps so that the rebuild happens before the checks. The rest drive
 * timers, lifecycle listeners, text fields and dialogs directly through the Tester or its App.
 * Values captured by reference in callbacks are mostly declared before the Tester, so they outlive
 * the tree that uses them.
 */
#include <gtest/gtest.h>

#include "toolkit/tester.h"

namespace quorvel::tk {
namespace {

// A stateful root whose build the test supplies; `step` selects what it shows.
class Harness;
// Declared ahead because HarnessBuild takes it by reference, while its full definition needs
// Harness to be complete.
struct HarnessState;
using HarnessBuild = std::function<WidgetPtr(HarnessState&)>;

class Harness final : public StatefulWidget {
 public:
  explicit Harness(HarnessBuild b) : build(std::move(b)) {}
  HarnessBuild build;
  std::unique_ptr<State> createState() const override;
};

struct HarnessState final : StateOf<Harness> {
  int step = 0;
  // Set by initState, so it points at the state of the Harness mounted last. Use it after a Tester
  // has built the tree and before that Tester is destroyed.
  static inline HarnessState* last = nullptr;
  void initState() override { last = this; }
  // Calls the function held by the current widget and passes this state, so the function reads the
  // latest `step`.
  WidgetPtr build(BuildContext&) override { return widget().build(*this); }
};

// Defined here because make_unique needs the complete HarnessState, whose build in turn needs the
// complete Harness.
std::unique_ptr<State> Harness::createState() const { return std::make_unique<HarnessState>(); }

WidgetPtr app(WidgetPtr home) {
  return make<Application>("test", Theme::material3(*lightSchemeFromSeed(0xFF1769D2), "Roboto"), home);
}

WidgetPtr text(const std::string& s) { return make<Text>(s); }

// The field and the tile carry no keys and must be matched although their position shifts. The
// field is at index 1 in steps 0 and 1 and at index 2 in step 2, so matching by index alone would
// lose its state.
TEST(Reconciliation, FieldTextFocusAndOpenTileSurviveSiblingChanges) {
  Tester t(app(make<Harness>([](HarnessState& s) {
    Widgets children;
    if (s.step == 0) children.push_back(make<LinearProgress>());
    if (s.step >= 1) children.push_back(text("Komunikat"));
    if (s.step == 2) children.push_back(make<OutlinedButton>("Nowy", [] {}));
    children.push_back(make<TextField>(TextFieldOptions{.label = "Kod"}));
    children.push_back(make<ExpansionTile>(nullptr, text("Kafel"), nullptr, Widgets{text("Wnętrze")}));
    return make<ScrollView>(make<Column>(children, 8));
  })));
  t.enterText(t.findType<TextField>().at(0), "QV-ABCD");
  t.tap(t.findType<ExpansionTile>().at(0));
  ASSERT_TRUE(t.hasText("Wnętrze"));
  // The id tells a kept element from a new one that merely shows the same text. The next check
  // also pins that tapping the tile left the focus on the field.
  std::uint64_t fieldId = t.findType<TextField>().at(0)->id();
  ASSERT_EQ(t.app().focused(), fieldId);

  // The tree starts at step 0, so this order makes each pass a real change: first the sibling's
  // type changes, then one is inserted, then the children shrink back.
  for (int step : {1, 2, 0}) {
    HarnessState::last->setState([&] { HarnessState::last->step = step; });
    t.pump();
    SCOPED_TRACE(step);
    // Looked up again after the rebuild, so that a replaced element would show up as a different
    // id.
    Element* field = t.findType<TextField>().at(0);
    EXPECT_EQ(t.fieldText(field), "QV-ABCD");
    EXPECT_EQ(field->id(), fieldId);
    EXPECT_EQ(t.app().focused(), fieldId);
    EXPECT_TRUE(t.hasText("Wnętrze"));
  }
}

TEST(Reconciliation, WidgetThatLeavesAndComesBackStartsAfresh) {
  Tester t(app(make<Harness>([](HarnessState& s) {
    Widgets children{text("Nagłówek")};
    // Steps 0 and 2 build the same children; step 1 leaves just the heading. Going 0, 1, 2
    // therefore removes the field and the tile and then mounts them anew.
    if (s.step != 1) {
      children.push_back(make<TextField>(TextFieldOptions{.label = "Szukaj"}));
      children.push_back(make<ExpansionTile>(nullptr, text("Kafel"), nullptr, Widgets{text("Wnętrze")}));
    }
    return make<Column>(children);
  })));
  t.enterText(t.findType<TextField>().at(0), "abc");
  t.tap(t.findType<ExpansionTile>().at(0));
  HarnessState::last->setState([] { HarnessState::last->step = 1; });
  t.pump();
  EXPECT_TRUE(t.findType<TextField>().empty());
  // Focus id 0 means that nothing is focused: enterText had focused the field, and the focus must
  // go when the field does.
  EXPECT_EQ(t.app().focused(), 0u);
  HarnessState::last->setState([] { HarnessState::last->step = 2; });
  t.pump();
  EXPECT_EQ(t.fieldText(t.findType<TextField>().at(0)), "");
  EXPECT_FALSE(t.hasText("Wnętrze"));
}

TEST(Reconciliation, KeyedChildrenKeepStateWhenReordered) {
  Tester t(app(make<Harness>([](HarnessState& s) {
    auto field = [](const std::string& k) {
      // Made as a concrete TextField so that its key can be set before it is handed on as a
      // WidgetPtr.
      auto w = std::make_shared<TextField>(TextFieldOptions{.label = k});
      w->key = k;
      return WidgetPtr(w);
    };
    Widgets children{field("a"), field("b")};
    if (s.step == 1) std::swap(children[0], children[1]);
    return make<Column>(children);
  })));
  t.enterText(t.findKey("a"), "first");
  t.enterText(t.findKey("b"), "second");
  HarnessState::last->setState([] { HarnessState::last->step = 1; });
  t.pump();
  EXPECT_EQ(t.fieldText(t.findKey("a")), "first");
  EXPECT_EQ(t.fieldText(t.findKey("b")), "second");
  // Proves that the swap reached the layout, with b now above a; without it the two text checks
  // would also pass on a tree that had not been reordered.
  EXPECT_LT(t.findKey("b")->rect.y, t.findKey("a")->rect.y);
}

// A state that counts its lifecycle calls.
struct Counts {
  // Kept outside the state, so the totals can still be read after the state has been disposed.
  int inits = 0, disposes = 0, builds = 0, updates = 0;
};
class Counted final : public StatefulWidget {
 public:
  explicit Counted(Counts* c) : counts(c) {}
  // Not owned: it must outlive the tree, because dispose still writes through it.
  Counts* counts;
  std::unique_ptr<State> createState() const override {
    struct S final : StateOf<Counted> {
      void initState() override { widget().counts->inits++; }
      void didUpdateWidget(const Widget&) override { widget().counts->updates++; }
      void dispose() override { widget().counts->disposes++; }
      WidgetPtr build(BuildContext&) override {
        widget().counts->builds++;
        return make<Text>("x");
      }
    };
    return std::make_unique<S>();
  }
};

// `c` is declared before the Tester and so destroyed after it, which keeps the pointer valid for
// state calls made during teardown.
TEST(StateLifecycle, InitUpdateDisposeAndGuardedCallbacks) {
  Counts c;
  std::function<void()> late;
  Tester t(app(make<Harness>([&](HarnessState& s) -> WidgetPtr {
    if (s.step == 1) return text("bez");
    return make<Counted>(&c);
  })));
  EXPECT_EQ(c.inits, 1);
  // A setState with no change still rebuilds. The Harness returns a new Counted widget, which
  // updates the existing state: one update, a second build after the first one at mount, and no
  // new init.
  HarnessState::last->setState();
  t.pump();
  EXPECT_EQ(c.updates, 1);
  EXPECT_EQ(c.builds, 2);

  int calls = 0;
  late = HarnessState::last->guarded([&] { ++calls; });
  late();
  EXPECT_EQ(calls, 1);
  // Step 1 puts a Text where Counted was, so its state is disposed while the Harness state stays
  // mounted.
  HarnessState::last->setState([] { HarnessState::last->step = 1; });
  t.pump();
  EXPECT_EQ(c.disposes, 1);
  EXPECT_EQ(c.inits, 1);
}

TEST(StateLifecycle, GuardedCallbackDoesNothingAfterDispose) {
  int calls = 0;
  // Declared outside the block, like `calls`, so that the callback can still be run once the
  // Tester and its tree are gone.
  std::function<void()> late;
  {
    Tester t(app(make<Harness>([](HarnessState&) { return text("a"); })));
    late = HarnessState::last->guarded([&] { ++calls; });
  }
  late();
  EXPECT_EQ(calls, 0);
}

TEST(Buttons, DisabledButtonsIgnoreTaps) {
  int pressed = 0;
  Tester t(app(make<Harness>([&](HarnessState& s) {
    // An empty function is what disables the buttons; step 1 fills it in.
    std::function<void()> action;
    if (s.step == 1) action = [&] { ++pressed; };
    return make<Column>(Widgets{make<FilledButton>("Wyślij", action), make<OutlinedButton>("Skanuj", action),
                                make<TextButton>("Odłącz", action),
                                make<IconButton>(icons::minimize, action, "Ukryj")});
  })));
  for (auto label : {"Wyślij", "Skanuj", "Odłącz"}) t.tapText(label);
  // The icon button is reached through its tooltip, as findText compares button labels and not
  // tooltips.
  t.tap(t.findTooltip("Ukryj"));
  EXPECT_EQ(pressed, 0);
  HarnessState::last->setState([] { HarnessState::last->step = 1; });
  t.pump();
  for (auto label : {"Wyślij", "Skanuj", "Odłącz"}) t.tapText(label);
  t.tap(t.findTooltip("Ukryj"));
  // Three labelled buttons and the icon button give one press apiece, 3 + 1 = 4, so none of the
  // earlier taps was held back and delivered late.
  EXPECT_EQ(pressed, 4);
}

TEST(TextFields, DisabledFieldIgnoresInputAndSubmit) {
  int submits = 0;
  std::string submitted;
  Tester t(app(make<Harness>([&](HarnessState& s) {
    return make<TextField>(TextFieldOptions{.label = "Kod",
                                            .enabled = s.step == 1,
                                            .onSubmitted = [&](const std::string& v) {
                                              ++submits;
                                              submitted = v;
                                            }});
  })));
  Element* f = t.findType<TextField>().at(0);
  // For a disabled field enterText skips the focus but still calls TextField::edit, so this checks
  // that the edit itself is refused.
  t.enterText(f, "abc");
  t.submit(f);
  EXPECT_EQ(t.fieldText(f), "");
  EXPECT_EQ(submits, 0);
  HarnessState::last->setState([] { HarnessState::last->step = 1; });
  t.pump();
  // The same element pointer is used after the rebuild: the field keeps its place and type, so its
  // element is updated and not replaced.
  t.enterText(f, "abc");
  t.submit(f);
  EXPECT_EQ(submits, 1);
  EXPECT_EQ(submitted, "abc");
}

TEST(TextFields, ControllerSetAndClearedByTheScreen) {
  auto controller = std::make_shared<TextEditingController>();
  std::vector<std::string> changes;
  Tester t(app(make<TextField>(TextFieldOptions{
      .controller = controller, .onChanged = [&](const std::string& v) { changes.push_back(v); }})));
  Element* f = t.findType<TextField>().at(0);
  controller->setText("QV-AAAA-BBBB-CCCC");
  t.pump();
  EXPECT_EQ(t.fieldText(f), "QV-AAAA-BBBB-CCCC");
  t.enterText(f, "typed");
  EXPECT_EQ(controller->text(), "typed");
  controller->clear();
  // Read without a pump, since fieldText takes the text straight from the field's controller.
  EXPECT_EQ(t.fieldText(f), "");
  // Only the person's edits count as changes.
  EXPECT_EQ(changes, std::vector<std::string>{"typed"});
}

TEST(Timers, PeriodicTimerFiresOnTheFakeClock) {
  Tester t(app(text("x")));
  int ticks = 0;
  // Times are in microseconds, so the period is 30 seconds. The subscription has to be kept,
  // because dropping it cancels the timer.
  Subscription timer = t.app().startPeriodic(30'000'000, [&] { ++ticks; });
  t.advance(29'999'999);
  EXPECT_EQ(ticks, 0);
  t.advance(1);
  EXPECT_EQ(ticks, 1);
  // The clock goes from 30 s to 125 s, passing the ticks at 60, 90 and 120 s: 1 + 3 = 4.
  t.advance(95'000'000);
  EXPECT_EQ(ticks, 4);
  timer.cancel();
  // Would pass the ticks at 150 and 180 s if the timer were still running.
  t.advance(60'000'000);
  EXPECT_EQ(ticks, 4);
}

TEST(Timers, OneShotTimersAndPostedTasksRunInOrder) {
  Tester t(app(text("x")));
  std::vector<int> order;
  // Started in the opposite order to their due times, so the result shows that the due time
  // decides.
  Subscription a = t.app().startTimer(2'000'000, [&] { order.push_back(2); });
  Subscription b = t.app().startTimer(1'000'000, [&] { order.push_back(1); });
  Subscription dropped = t.app().startTimer(1'500'000, [&] { order.push_back(99); });
  dropped = Subscription();  // replacing the subscription cancels the timer
  t.app().post([&] { order.push_back(0); });
  // Runs the posted task before the clock moves, which puts 0 ahead of both timers.
  t.pump();
  t.advance(5'000'000);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(Lifecycle, ListenersHearChangesUntilCancelled) {
  Tester t(app(text("x")));
  std::vector<Lifecycle> heard;
  Subscription s = t.app().onLifecycle([&](Lifecycle l) { heard.push_back(l); });
  t.setLifecycle(Lifecycle::inactive);
  t.setLifecycle(Lifecycle::inactive);  // no change, no notification
  t.setLifecycle(Lifecycle::hidden);
  t.setLifecycle(Lifecycle::resumed);
  s.cancel();
  // A real change of state, so its absence from the list comes from the cancel.
  t.setLifecycle(Lifecycle::paused);
  EXPECT_EQ(heard, (std::vector<Lifecycle>{Lifecycle::inactive, Lifecycle::hidden, Lifecycle::resumed}));
}

class DialogOpener final : public StatelessWidget {
 public:
  explicit DialogOpener(std::vector<std::optional<bool>>* answers) : answers(answers) {}
  std::vector<std::optional<bool>>* answers;
  WidgetPtr build(BuildContext& ctx) const override {
    auto* out = answers;
    // The callbacks run long after build returns, so the element behind this context must stay
    // mounted while the button or its dialog can be pressed.
    Element* where = &ctx;
    return make<Column>(Widgets{make<TextField>(TextFieldOptions{.label = "Pole"}),
                                make<TextButton>("Odłącz urządzenie", [out, where] {
                                  BuildContext& c = *where;
                                  showDialog(c,
                                             make<AlertDialog>("Odłączyć urządzenie?", "Treść",
                                                               Widgets{make<TextButton>("Anuluj",
                                                                                        [where] {
                                                                                          closeDialog(*where, false);
                                                                                        }),
                                                                       make<FilledButton>("Odłącz", [where] {
                                                                         closeDialog(*where, true);
                                                                       })}),
                                             [out](bool yes) { out->push_back(yes); });
                                })});
  }
};

TEST(Dialogs, ConfirmationReturnsYesNoAndDismissal) {
  std::vector<std::optional<bool>> answers;
  Tester t(app(make<DialogOpener>(&answers)));
  t.enterText(t.findType<TextField>().at(0), "kept");

  t.tapText("Odłącz urządzenie");
  ASSERT_TRUE(t.hasText("Odłączyć urządzenie?"));
  // The screen under the dialog takes no presses.
  t.tap(t.findType<TextField>().at(0));
  EXPECT_EQ(t.app().dialogCount(), 0u);  // the press fell on the barrier and dismissed it
  t.tapText("Odłącz urządzenie");
  // Finds the dialog's button and not the one on the screen, because tapText needs the whole label
  // to match.
  t.tapText("Odłącz");
  t.tapText("Odłącz urządzenie");
  t.tapText("Anuluj");
  EXPECT_FALSE(t.hasText("Odłączyć urządzenie?"));
  // In order: dismissal by the barrier gives false, confirming gives true, cancelling gives false.
  EXPECT_EQ(answers, (std::vector<std::optional<bool>>{false, true, false}));
  EXPECT_EQ(t.fieldText(t.findType<TextField>().at(0)), "kept");
}

}  // namespace
}  // namespace quorvel::tk
