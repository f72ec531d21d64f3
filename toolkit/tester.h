// Runs a widget tree without a window, on a fake clock, for tests: find
// widgets, press them, type, answer dialogs, move time, change the lifecycle.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/time.h"
#include "toolkit/widgets.h"

namespace quorvel::tk {

// One painting call, as recorded.
struct PaintOp {
  enum Kind { fillRect, fillRoundRect, strokeRoundRect, textRun, icon, image, arc, clip, unclip } kind;
  Rect rect{};

  Color color = 0;
  double width = 0;   // stroke width; text: the font size
  double value = 0;   // arcs: the sweep; text: the weight; icons: the code point
  std::string text;   // text, or the image asset
};

class RecordingCanvas final : public Canvas {
 public:
  std::vector<PaintOp> ops;
  void fillRect(const Rect& r, Color c) override { ops.push_back({PaintOp::fillRect, r, c}); }
  void fillRoundRect(const Rect& r, double, Color c) override { ops.push_back({PaintOp::fillRoundRect, r, c}); }
  void strokeRoundRect(const Rect& r, double, double w, Color c) override {
    ops.push_back({PaintOp::strokeRoundRect, r, c, w});
  }
  void drawText(std::string_view t, const ResolvedStyle& s, double x, double baseline) override {
    ops.push_back({PaintOp::textRun, {x, baseline, 0, 0}, s.color, s.size, double(s.weight), std::string(t)});
  }
  void drawIcon(char32_t cp, double size, Color c, const Rect& box) override {
    ops.push_back({PaintOp::icon, box, c, size, double(cp)});
  }
  void drawImage(const std::string& asset, const Rect& r) override {
    ops.push_back({PaintOp::image, r, 0, 0, 0, asset});
  }
  void drawArc(const Rect& r, double, double sweep, double w, Color c) override {
    ops.push_back({PaintOp::arc, r, c, w, sweep});
  }
  void pushClip(const Rect& r) override { ops.push_back({PaintOp::clip, r}); }
  void popClip() override { ops.push_back({PaintOp::unclip, {}}); }
};

class TesterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Tester {
 public:
  explicit Tester(WidgetPtr root, Size viewport = {900, 700}, Micros start = 1'700'000'000'000'000);
  ~Tester();

  App& app() { return *app_; }
  FakeClock& clock() { return clock_; }

  // Runs posted tasks, due timers and frames until nothing is left.
  void pump();
  // Moves the clock on, firing each timer at its own time.
  void advance(Micros d);
  void setLifecycle(Lifecycle state);

  // Finders: a Text's or a button's label equal to `text`; a key; a predicate.
  std::vector<Element*> findAll(const std::function<bool(const Element&)>& pred) const;
  Element* find(const std::function<bool(const Element&)>& pred) const;
  Element* findText(const std::string& text) const;
  Element* findTextContaining(const std::string& part) const;
  Element* findKey(const std::string& key) const;
  Element* findTooltip(const std::string& tooltip) const;
  template <class W>
  std::vector<Element*> findType() const {
    return findAll([](const Element& e) { return e.widgetAs<W>() != nullptr; });
  }
  bool hasText(const std::string& text) const { return findText(text) != nullptr; }
  // Every Text and button label, in tree order.
  std::vector<std::string> texts() const;

  // Presses the middle of an element (scrolled into view first); throws when missing.
  void tap(Element* e);
  void tapText(const std::string& text) { tap(need(findText(text), text)); }
  // Focuses the text field at or under `e` and replaces its text.
  void enterText(Element* e, const std::string& text);
  // Enter in the text field at or under `e`.
  void submit(Element* e);
  std::string fieldText(Element* e) const;
  // A key press (Tab, Shift+Tab, Enter, Space, Escape) as the window gives it to the tree.
  bool key(Key k, bool shift = false);
  // The pointer over `e` (null: over nothing).
  void hover(Element* e);
  Element* focusedElement() const { return app_->focusedElement(); }

  RecordingCanvas paint();

  static Element* need(Element* e, const std::string& what);

 private:
  Element* fieldOf(Element* e) const;
  FakeClock clock_;
  ApproximateMeasurer measurer_;
  std::unique_ptr<App> app_;
};

}  // namespace quorvel::tk
