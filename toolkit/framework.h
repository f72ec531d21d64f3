// The widget tree: immutable widgets, the elements that keep their place and
// state between builds, and the application binding (frames, tasks, timers,
// lifecycle, focus, dialogs).
//
// Threads: everything here belongs to the UI (main) thread; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "common/time.h"
#include "toolkit/canvas.h"
#include "toolkit/geometry.h"
#include "toolkit/text_layout.h"
#include "toolkit/theme.h"

namespace quorvel::tk {

class App;
class Element;
class State;
class Widget;
using WidgetPtr = std::shared_ptr<const Widget>;
using Widgets = std::vector<WidgetPtr>;
using BuildContext = Element;

template <class W, class... A>
WidgetPtr make(A&&... args) {
  return std::make_shared<const W>(std::forward<A>(args)...);
}

enum class WidgetKind { stateless, stateful, render };

// The keys the toolkit reacts to itself (everything else is the native controls').
enum class Key { tab, enter, space, escape };

// A description of part of the interface. Never changed once made; a new
// build makes new widgets and the elements decide what to keep.
class Widget {
 public:
  virtual ~Widget() = default;
  virtual WidgetKind kind() const = 0;
  // Keeps an element (and its state) matched to this widget among its
  // siblings wherever it moves; empty: matched by type and order.
  std::string key;
};

class StatelessWidget : public Widget {
 public:
  WidgetKind kind() const final { return WidgetKind::stateless; }
  virtual WidgetPtr build(BuildContext& context) const = 0;
};

class StatefulWidget : public Widget {
 public:
  WidgetKind kind() const final { return WidgetKind::stateful; }
  virtual std::unique_ptr<State> createState() const = 0;
};

// A widget that gives its subtree a theme.
class ThemeHolder {
 public:
  virtual ~ThemeHolder() = default;
  virtual const Theme& heldTheme() const = 0;
};

// Per-element data of a render widget (a text field's controller, a tile's
// open state, a scroll position).
struct ElementData {
  virtual ~ElementData() = default;
};

// A widget that lays itself out and paints; the leaves and containers.
class RenderWidget : public Widget {
 public:
  WidgetKind kind() const final { return WidgetKind::render; }
  virtual Widgets children(const Element&) const { return {}; }
  // Lays out the children (Element::layoutChild, Element::child(i).offset) and gives the own size.
  virtual Size layout(Element& e, const Constraints& c) const;
  virtual void paint(const Element&, Canvas&) const {}
  // Painted after the children (borders over content).
  virtual void paintOver(const Element&, Canvas&) const {}
  virtual void mount(Element&) const {}
  virtual void update(Element&, const RenderWidget& /*old*/) const {}
  virtual void unmount(Element&) const {}
  // Whether a press at `p` (view coordinates, inside the rect) is this
  // widget's, and the press itself (true when it did something).
  virtual bool tappable(const Element&, Offset /*p*/) const { return false; }
  virtual bool tap(Element&, Offset /*p*/) const { return false; }
  // Takes the keyboard focus (Tab reaches it); false while disabled.
  virtual bool focusable(const Element&) const { return false; }
  // Enter or Space while focused; true when it did something.
  virtual bool keyPress(Element&, Key) const { return false; }
  // The children come from layout (Element::reconcileChildren there), not from children().
  virtual bool buildsAtLayout() const { return false; }
  // Clip the children's painting, hit tests and native controls to the own rect.
  virtual bool clips() const { return false; }
  // Paints differently as time passes (asks for frames while shown).
  virtual bool animated() const { return false; }
};

class Element {
 public:
  Element(WidgetPtr widget, Element* parent, App& app);
  ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  App& app() const { return app_; }
  const Theme& theme() const;
  const Widget& widget() const { return *widget_; }
  const WidgetPtr& widgetPtr() const { return widget_; }
  template <class W>
  const W* widgetAs() const { return dynamic_cast<const W*>(widget_.get()); }
  Element* parent() const { return parent_; }
  std::size_t childCount() const { return children_.size(); }
  Element& child(std::size_t i) const { return *children_[i]; }
  State* state() const { return state_.get(); }
  std::uint64_t id() const { return id_; }
  int depth() const { return depth_; }

  template <class D>
  D* data() const { return dynamic_cast<D*>(data_.get()); }
  void setData(std::unique_ptr<ElementData> d) { data_ = std::move(d); }

  // Asks for a new build of this element at the next frame.
  void markNeedsBuild();

  // Layout results: offset in the parent, size, and the rect and visible
  // (clipped) rect in view coordinates.
  Offset offset;
  Size size;
  Rect rect;
  Rect visible;
  Size layoutChild(std::size_t i, const Constraints& c);

  // Replaces the children with elements for `widgets` (used by layout-time builders).
  void reconcileChildren(const Widgets& widgets);

  template <class W>
  Element* ancestor() const {
    for (Element* p = parent_; p; p = p->parent_)
      if (p->widgetAs<W>()) return p;
    return nullptr;
  }

 private:
  friend class App;
  friend class State;
  void rebuild();
  void updateWidget(WidgetPtr w);
  void unmountTree();
  Size layout(const Constraints& c);

  WidgetPtr widget_;
  Element* parent_;
  App& app_;
  std::uint64_t id_;
  int depth_;
  bool dirty_ = false;
  bool mounted_ = true;
  std::vector<std::unique_ptr<Element>> children_;
  std::unique_ptr<State> state_;
  std::unique_ptr<ElementData> data_;
};

// The mutable part of a stateful widget; lives as long as its element.
class State {
 public:
  virtual ~State() = default;
  virtual void initState() {}
  virtual void didUpdateWidget(const Widget& /*oldWidget*/) {}
  virtual void dispose() {}
  virtual WidgetPtr build(BuildContext& context) = 0;

  // Runs `change` and schedules a rebuild of this widget.
  void setState(const std::function<void()>& change = {});
  bool mounted() const { return element_ != nullptr; }
  BuildContext& context() const { return *element_; }
  App& app() const { return element_->app(); }

  // Wraps a callback that outlives a state safely: it does nothing once the
  // state is disposed.
  template <class F>
  auto guarded(F f) {
    return [alive = std::weak_ptr<int>(alive_), f = std::move(f)](auto&&... a) {
      if (alive.lock()) f(std::forward<decltype(a)>(a)...);
    };
  }

 protected:
  const Widget& widgetBase() const { return *widget_; }

 private:
  friend class Element;
  Element* element_ = nullptr;
  const Widget* widget_ = nullptr;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

template <class W>
class StateOf : public State {
 protected:
  const W& widget() const { return static_cast<const W&>(widgetBase()); }
};

// Cancels its registration when cancelled or destroyed.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::move(o.cancel_)) { o.cancel_ = nullptr; }
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      cancel();
      cancel_ = std::move(o.cancel_);
      o.cancel_ = nullptr;
    }
    return *this;
  }
  ~Subscription() { cancel(); }
  void cancel() {
    if (cancel_) {
      auto c = std::move(cancel_);
      cancel_ = nullptr;
      c();
    }
  }
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

enum class Lifecycle { resumed, inactive, hidden, paused, detached };

// The binding between a widget tree and the platform: it owns the root
// element, runs builds and layout at frames, and keeps the main thread's
// tasks, timers, lifecycle state, keyboard focus and modal dialogs.
class App {
 public:
  App(WidgetPtr root, const Clock& clock, TextMeasurer& measurer);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // View size in logical pixels.
  void setViewport(Size logical);
  Size viewport() const { return viewport_; }

  // Builds what is dirty and lays everything out (the renderer then paints).
  void frame();
  bool needsFrame() const { return needsFrame_; }
  void scheduleFrame();
  // Called when a frame is wanted (the renderer invalidates its window).
  std::function<void()> onFrameRequested;
  std::uint64_t frameCount() const { return frameCount_; }
  bool animating() const { return animating_; }
  Element* root() const { return root_.get(); }

  void paint(Canvas& canvas) const;
  // The element that takes a press at `p` (view coordinates), if any.
  Element* hitTest(Offset p) const;
  // Presses at `p`; true when a widget took it.
  bool tapAt(Offset p);

  // Main-thread tasks, run by runPending in the order posted. Call from the
  // main thread only: a worker's result comes back through the engine's
  // main-thread task posting, which then calls this.
  void post(std::function<void()> task);
  // A timer on the app's clock; the subscription cancels it.
  [[nodiscard]] Subscription startTimer(Micros delay, std::function<void()> callback);
  [[nodiscard]] Subscription startPeriodic(Micros period, std::function<void()> callback);
  // Runs posted tasks and the timers that are due; returns how many ran.
  int runPending();
  // When the next timer is due, or nothing.
  std::optional<Micros> nextTimer() const;
  const Clock& clock() const { return clock_; }
  TextMeasurer& measurer() const { return measurer_; }

  Lifecycle lifecycle() const { return lifecycle_; }
  void setLifecycle(Lifecycle state);
  [[nodiscard]] Subscription onLifecycle(std::function<void(Lifecycle)> listener);

  // Keyboard focus: the element id of the focused control (field, button,
  // tile), 0 for none. A focused control that is disabled for a while (an
  // operation runs) keeps the focus and has the keyboard again once enabled.
  std::uint64_t focused() const { return focused_; }
  void setFocus(std::uint64_t elementId);
  Element* focusedElement() const;
  // Where input goes: the topmost dialog, else the whole tree.
  Element* inputLayer() const;
  // The focusable elements of the input layer, in tree order (the Tab order).
  std::vector<Element*> focusOrder() const;
  // The next (previous) control after the focused one, around the end,
  // scrolled into view; false when nothing can take the focus.
  bool moveFocus(bool backwards);
  // A key press: Tab and Shift+Tab move the focus, Enter and Space press
  // the focused control, Escape dismisses the topmost dialog.
  bool key(Key k, bool shift = false);

  // The control under the pointer, 0 for none (buttons show it).
  std::uint64_t hovered() const { return hovered_; }
  void setHovered(std::uint64_t elementId);

  // Modal dialogs, stacked over the home screen; `onClosed` gets the answer
  // (false when the dialog is dismissed). Shown, a dialog's first control
  // takes the focus; closed, the focus goes back to the control that had
  // it when the dialog was opened.
  void showDialog(WidgetPtr dialog, std::function<void(bool)> onClosed);
  void closeDialog(bool result);
  std::size_t dialogCount() const { return dialogs_.size(); }
  struct DialogEntry {
    std::uint64_t serial;
    WidgetPtr widget;
    std::function<void(bool)> onClosed;
    std::uint64_t opener = 0;  // the focused element when it was shown
  };
  const std::vector<DialogEntry>& dialogs() const { return dialogs_; }
  // The element that hosts dialogs (set by the application widget).
  Element* dialogHost = nullptr;

  // Visits every element, parents before children.
  void visit(const std::function<void(Element&)>& f) const;
  Element* find(std::uint64_t id) const;

 private:
  friend class Element;
  friend class State;
  void markDirty(Element* e);
  void forget(Element* e);

  const Clock& clock_;
  TextMeasurer& measurer_;
  Size viewport_{800, 600};
  std::unique_ptr<Element> root_;
  std::vector<Element*> dirty_;
  std::vector<Element*> building_;
  bool needsFrame_ = true;
  bool animating_ = false;
  std::uint64_t frameCount_ = 0;
  std::uint64_t nextElementId_ = 1;

  std::vector<std::function<void()>> tasks_;
  struct TimerRec {
    std::uint64_t id;
    Micros due, period;  // period 0: one shot
    std::function<void()> callback;
  };
  std::vector<TimerRec> timers_;
  std::uint64_t nextTimerId_ = 1;

  Lifecycle lifecycle_ = Lifecycle::resumed;
  std::vector<std::pair<std::uint64_t, std::function<void(Lifecycle)>>> lifecycleListeners_;
  std::uint64_t nextListenerId_ = 1;
  std::uint64_t focused_ = 0;
  std::uint64_t hovered_ = 0;
  bool focusNewDialog_ = false;
  std::vector<DialogEntry> dialogs_;
  std::uint64_t nextDialog_ = 1;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quorvel::tk
