/*
 * Keeps a tree of long-lived elements in step with short-lived widgets and drives it frame by
 * frame. State changes mark elements dirty and request a frame; App::frame() then rebuilds them
 * parents first, lays out from the root and turns parent-relative offsets into view rects.
 * Painting and hit testing only read those rects, so they show the last frame. Focus, hover and
 * dialog openers are held as element ids, while the dirty lists hold raw pointers, which is why
 * unmountTree() has to run before an element is destroyed. Tasks and timers wait until
 * runPending() is called.
 */
#include "toolkit/framework.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "toolkit/widgets.h"

namespace quorvel::tk {

// --- Colours ----------------------------------------------------------------

double luminance(Color c) {
  auto channel = [](std::uint32_t v) {
    double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((c >> 16) & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) + 0.0722 * channel(c & 0xFF);
}

// The order of the arguments doesn't matter. The 0.05 terms keep the divisor above zero and bound
// the result to 1..21.
double contrastRatio(Color a, Color b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// t = 0 gives `c` and t = 1 gives `to`, except that alpha always stays that of `c`. The clamp
// keeps a t outside 0..1 from spilling into neighbouring channels.
Color mix(Color c, Color to, double t) {
  auto part = [&](int shift) {
    double v = ((c >> shift) & 0xFF) * (1 - t) + ((to >> shift) & 0xFF) * t;
    return static_cast<Color>(std::lround(std::clamp(v, 0.0, 255.0))) << shift;
  };
  return (c & 0xFF000000u) | part(16) | part(8) | part(0);
}

// --- RenderWidget -----------------------------------------------------------

Size RenderWidget::layout(Element& e, const Constraints& c) const {
  Size s{c.minWidth, c.minHeight};
  for (std::size_t i = 0; i < e.childCount(); ++i) {
    Size cs = e.layoutChild(i, c);
    e.child(i).offset = {};
    s.width = std::max(s.width, cs.width);
    s.height = std::max(s.height, cs.height);
  }
  return s;
}

// --- Element ----------------------------------------------------------------

Element::Element(WidgetPtr widget, Element* parent, App& app)
    : widget_(std::move(widget)),
      parent_(parent),
      app_(app),
      id_(app.nextElementId_++),
      depth_(parent ? parent->depth_ + 1 : 0) {
  // Sets up only this element. Its children appear when the creator calls rebuild() afterwards.
  switch (widget_->kind()) {
    case WidgetKind::stateful:
      state_ = static_cast<const StatefulWidget&>(*widget_).createState();
      // Both links are set before initState(), so that it can already use app(), context() and
      // widget().
      state_->element_ = this;
      state_->widget_ = widget_.get();
      state_->initState();
      break;
    case WidgetKind::render:
      static_cast<const RenderWidget&>(*widget_).mount(*this);
      break;
    case WidgetKind::stateless:
      break;
  }
}

// Runs no dispose() or unmount(); that is the work of unmountTree().
Element::~Element() = default;

const Theme& Element::theme() const {
  // The search starts at the element itself, and the nearest holder wins.
  for (const Element* e = this; e; e = e->parent_)
    if (auto* h = dynamic_cast<const ThemeHolder*>(e->widget_.get())) return h->heldTheme();
  static const Theme fallback = Theme::material3(*lightSchemeFromSeed(0xFF1769D2), "Roboto");
  return fallback;
}

void Element::markNeedsBuild() { app_.markDirty(this); }

void Element::rebuild() {
  // Cleared before the build, so a setState() made during it marks the element again for another
  // round.
  dirty_ = false;
  switch (widget_->kind()) {
    case WidgetKind::stateless:
      reconcileChildren({static_cast<const StatelessWidget&>(*widget_).build(*this)});
      break;
    case WidgetKind::stateful:
      reconcileChildren({state_->build(*this)});
      break;
    case WidgetKind::render: {
      auto& rw = static_cast<const RenderWidget&>(*widget_);
      // Widgets that build at layout call reconcileChildren() from their layout(), where the
      // constraints are known.
      if (!rw.buildsAtLayout()) reconcileChildren(rw.children(*this));
      break;
    }
  }
}

void Element::updateWidget(WidgetPtr w) {
  // The same widget object on a clean element ends the update here and spares the whole subtree.
  // Dirty descendants still get their turn from the list in App::frame().
  if (w.get() == widget_.get() && !dirty_) return;
  // The old widget is held until the end of this method because the hooks below compare against
  // it. The state's raw pointer is moved to the new one first, so widget() is already current in
  // didUpdateWidget().
  WidgetPtr old = std::move(widget_);
  widget_ = std::move(w);
  if (state_) {
    state_->widget_ = widget_.get();
    state_->didUpdateWidget(*old);
  } else if (widget_->kind() == WidgetKind::render) {
    static_cast<const RenderWidget&>(*widget_).update(*this, static_cast<const RenderWidget&>(*old));
  }
  rebuild();
}

void Element::reconcileChildren(const Widgets& given) {
  // Null entries are dropped, so a build() that returns null leaves the element without children.
  Widgets widgets;
  for (auto& w : given)
    if (w) widgets.push_back(w);

  std::vector<std::unique_ptr<Element>> old = std::move(children_);
  children_.clear();
  std::vector<bool> used(old.size(), false);
  std::vector<int> match(widgets.size(), -1);
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    const Widget& w = *widgets[i];
    // Takes the first unused old element that fits. Old [Text, Button "k", Text] and new [Button
    // "k", Text] match as 1 and 0, and the last Text is unmounted.
    for (std::size_t j = 0; j < old.size(); ++j) {
      if (used[j]) continue;
      const Widget& o = *old[j]->widget_;
      // Same type and same key (both empty counts as the same); unkeyed
      // widgets thus keep their elements in order among those of their type.
      if (typeid(o) == typeid(w) && o.key == w.key) {
        used[j] = true;
        match[i] = static_cast<int>(j);
        break;
      }
    }
  }
  // Leftovers are disposed before replacements are created, though the objects themselves live
  // until `old` goes out of scope.
  for (std::size_t j = 0; j < old.size(); ++j)
    if (!used[j]) old[j]->unmountTree();

  for (std::size_t i = 0; i < widgets.size(); ++i) {
    if (match[i] >= 0) {
      // Elements are moved into the new order, taking their state, data and id along.
      children_.push_back(std::move(old[static_cast<std::size_t>(match[i])]));
      children_.back()->updateWidget(widgets[i]);
    } else {
      children_.push_back(std::make_unique<Element>(widgets[i], this, app_));
      children_.back()->rebuild();
    }
  }
}

void Element::unmountTree() {
  // Children go first. dispose() then runs while element_ is still set, so it can use context()
  // and app().
  for (auto& c : children_) c->unmountTree();
  if (state_) {
    state_->dispose();
    state_->element_ = nullptr;
    // Makes callbacks wrapped by guarded() do nothing from here on.
    state_->alive_.reset();
  }
  if (widget_->kind() == WidgetKind::render) static_cast<const RenderWidget&>(*widget_).unmount(*this);
  // With this unset markDirty() ignores the element, so nothing can list it again after forget().
  mounted_ = false;
  app_.forget(this);
}

Size Element::layout(const Constraints& c) {
  if (widget_->kind() == WidgetKind::render) {
    size = c.constrain(static_cast<const RenderWidget&>(*widget_).layout(*this, c));
  } else if (!children_.empty()) {
    // Stateless and stateful elements have no size of their own: they take that of their single
    // child.
    size = children_[0]->layout(c);
    children_[0]->offset = {};
  } else {
    size = c.constrain({});
  }
  return size;
}

Size Element::layoutChild(std::size_t i, const Constraints& c) { return children_[i]->layout(c); }

// --- State ------------------------------------------------------------------

void State::setState(const std::function<void()>& change) {
  // The change is applied even when the state is already disposed; only the rebuild is left out.
  if (change) change();
  if (element_) element_->app().markDirty(element_);
}

// --- App --------------------------------------------------------------------

App::App(WidgetPtr root, const Clock& clock, TextMeasurer& measurer) : clock_(clock), measurer_(measurer) {
  // The root's initState() runs before root_ is assigned, which visit() allows for. rebuild() is a
  // separate step so that descendants are built with root_ in place.
  root_ = std::make_unique<Element>(std::move(root), nullptr, *this);
  root_->rebuild();
}

App::~App() {
  // Has to happen while the other members still exist, because unmounting calls forget() and
  // dispose() may cancel timers.
  if (root_) root_->unmountTree();
  root_.reset();
}

void App::setViewport(Size logical) {
  if (logical == viewport_) return;
  viewport_ = logical;
  scheduleFrame();
}

void App::scheduleFrame() {
  // Many requests before a frame lead to one callback. needsFrame_ starts as true, so no callback
  // comes before the first frame().
  if (needsFrame_) return;
  needsFrame_ = true;
  if (onFrameRequested) onFrameRequested();
}

void App::markDirty(Element* e) {
  if (!e->mounted_) return;
  // The flag keeps an element from being listed twice.
  if (!e->dirty_) {
    e->dirty_ = true;
    dirty_.push_back(e);
  }
  scheduleFrame();
}

void App::forget(Element* e) {
  dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), e), dirty_.end());
  // Set to null instead of erased, because frame() is walking this list by index.
  std::replace(building_.begin(), building_.end(), e, static_cast<Element*>(nullptr));
  if (focused_ == e->id_) focused_ = 0;
  if (hovered_ == e->id_) hovered_ = 0;
  if (dialogHost == e) dialogHost = nullptr;
}

namespace {

// Fills in view coordinates from the top down. `visible` is cut by the ancestors' clips, while the
// element's own clip applies only to its children. With a clip ending at y = 300, a 40-high
// element at y = 280 has 20 visible.
void place(Element& e, Offset origin, const Rect& clip, bool& animating) {
  e.rect = {origin.x + e.offset.x, origin.y + e.offset.y, e.size.width, e.size.height};
  e.visible = e.rect.intersect(clip);
  Rect inner = clip;
  if (auto* rw = e.widgetAs<RenderWidget>()) {
    if (rw->clips()) inner = clip.intersect(e.rect);
    if (rw->animated() && !e.visible.empty()) animating = true;
  }
  for (std::size_t i = 0; i < e.childCount(); ++i) place(e.child(i), {e.rect.x, e.rect.y}, inner, animating);
}

void paintTree(const Element& e, Canvas& canvas) {
  // Scrolled or clipped out of sight: children lie inside their parents.
  if (e.visible.empty() && !e.rect.empty()) return;
  auto* rw = e.widgetAs<RenderWidget>();
  bool clip = rw && rw->clips();
  // The own painting and paintOver() stay outside the clip pushed here, which covers only the
  // children.
  if (rw) rw->paint(e, canvas);
  if (clip) canvas.pushClip(e.rect);
  for (std::size_t i = 0; i < e.childCount(); ++i) paintTree(e.child(i), canvas);
  if (clip) canvas.popClip();
  if (rw) rw->paintOver(e, canvas);
}

Element* hit(Element& e, Offset p) {
  auto* rw = e.widgetAs<RenderWidget>();
  if (rw && rw->clips() && !e.visible.contains(p)) return nullptr;
  // Goes from last to first because later children are painted on top. Children are asked before
  // their parent, so the innermost tappable widget wins.
  for (std::size_t i = e.childCount(); i-- > 0;)
    if (Element* h = hit(e.child(i), p)) return h;
  if (rw && e.visible.contains(p) && rw->tappable(e, p)) return &e;
  return nullptr;
}

void visitTree(Element& e, const std::function<void(Element&)>& f) {
  f(e);
  for (std::size_t i = 0; i < e.childCount(); ++i) visitTree(e.child(i), f);
}

}  // namespace

void App::frame() {
  // Reset first, so that a request made during the build reaches onFrameRequested again.
  needsFrame_ = false;
  // Parents first: a parent's build may rebuild (or remove) a dirty child.
  for (int round = 0; round < 100 && !dirty_.empty(); ++round) {
    // Kept in a member so that forget() can reach it. Elements marked while this batch runs
    // collect in dirty_ for the next round, up to 100 rounds per frame.
    building_ = std::move(dirty_);
    dirty_.clear();
    std::stable_sort(building_.begin(), building_.end(),
                     [](Element* a, Element* b) { return a->depth_ < b->depth_; });
    for (std::size_t i = 0; i < building_.size(); ++i) {
      // An element removed by an earlier rebuild is set to null by forget().
      Element* e = building_[i];
      // The flag is already clear when a parent's rebuild in this batch has covered the element.
      if (e && e->dirty_) e->rebuild();
    }
    building_.clear();
  }
  root_->layout(Constraints::tight(viewport_));
  root_->offset = {};
  animating_ = false;
  place(*root_, {}, Rect{0, 0, viewport_.width, viewport_.height}, animating_);
  // Waits until after layout, since children built at layout exist only then. The request is used
  // up even when the dialog has nothing focusable.
  if (std::exchange(focusNewDialog_, false) && !dialogs_.empty()) {
    auto order = focusOrder();
    if (!order.empty()) focused_ = order.front()->id();
  }
  ++frameCount_;
  // Still true if the round limit was reached or layout marked something dirty.
  needsFrame_ = !dirty_.empty();
}

void App::paint(Canvas& canvas) const { paintTree(*root_, canvas); }

Element* App::hitTest(Offset p) const { return hit(*root_, p); }

bool App::tapAt(Offset p) {
  Element* e = hitTest(p);
  if (!e) return false;
  // hit() returns only elements with a render widget, so the cast cannot give null here.
  return e->widgetAs<RenderWidget>()->tap(*e, p);
}

void App::post(std::function<void()> task) {
  tasks_.push_back(std::move(task));
  scheduleFrame();
}

Subscription App::startTimer(Micros delay, std::function<void()> callback) {
  std::uint64_t id = nextTimerId_++;
  timers_.push_back({id, clock_.now() + std::max<Micros>(0, delay), 0, std::move(callback)});
  // The subscription may outlive the app, so it checks alive_ before touching `this`. It finds the
  // timer by id because positions in the vector shift.
  return Subscription([this, alive = std::weak_ptr<int>(alive_), id] {
    if (!alive.lock()) return;
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [id](auto& t) { return t.id == id; }),
                  timers_.end());
  });
}

Subscription App::startPeriodic(Micros period, std::function<void()> callback) {
  // At least 1, because a stored period of 0 means one shot.
  period = std::max<Micros>(1, period);
  std::uint64_t id = nextTimerId_++;
  timers_.push_back({id, clock_.now() + period, period, std::move(callback)});
  return Subscription([this, alive = std::weak_ptr<int>(alive_), id] {
    if (!alive.lock()) return;
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [id](auto& t) { return t.id == id; }),
                  timers_.end());
  });
}

std::optional<Micros> App::nextTimer() const {
  std::optional<Micros> best;
  for (auto& t : timers_)
    if (!best || t.due < *best) best = t.due;
  return best;
}

int App::runPending() {
  int ran = 0;
  // Tasks posted by tasks run too, within a bound (a task that keeps
  // re-posting itself waits for the next call).
  for (int round = 0; round < 64 && !tasks_.empty(); ++round) {
    // The batch is moved out so that a running task can post more without disturbing the loop.
    auto batch = std::move(tasks_);
    tasks_.clear();
    for (auto& t : batch) {
      t();
      ++ran;
    }
  }
  Micros now = clock_.now();
  // Due timers are noted by id before any callback runs. A timer started by a callback waits for
  // the next call, even with no delay.
  std::vector<std::uint64_t> due;
  for (auto& t : timers_)
    if (t.due <= now) due.push_back(t.id);
  for (std::uint64_t id : due) {
    auto it = std::find_if(timers_.begin(), timers_.end(), [id](auto& t) { return t.id == id; });
    if (it == timers_.end()) continue;  // cancelled by an earlier callback
    // Copied because the entry is erased just below for a one-shot timer, and a callback may
    // cancel its own timer or add others.
    std::function<void()> cb = it->callback;
    if (it->period == 0) {
      timers_.erase(it);
    } else {
      // Adding to the due time keeps the rhythm when a tick is slightly late. With period 10 and
      // due 100, a call at 105 gives 110; a call at 135 would give 110, already past, so it
      // becomes 145.
      it->due += it->period;
      if (it->due <= now) it->due = now + it->period;  // missed ticks are skipped
    }
    cb();
    ++ran;
  }
  return ran;
}

void App::setLifecycle(Lifecycle state) {
  if (state == lifecycle_) return;
  lifecycle_ = state;
  // Works on a copy so listeners may subscribe or cancel meanwhile. Those cancelled by an earlier
  // listener are skipped; those added wait for the next change.
  auto listeners = lifecycleListeners_;
  for (auto& [id, f] : listeners) {
    bool still = std::any_of(lifecycleListeners_.begin(), lifecycleListeners_.end(),
                             [id = id](auto& l) { return l.first == id; });
    if (still) f(state);
  }
}

Subscription App::onLifecycle(std::function<void(Lifecycle)> listener) {
  std::uint64_t id = nextListenerId_++;
  lifecycleListeners_.emplace_back(id, std::move(listener));
  return Subscription([this, alive = std::weak_ptr<int>(alive_), id] {
    if (!alive.lock()) return;
    std::erase_if(lifecycleListeners_, [id](auto& l) { return l.first == id; });
  });
}

void App::setFocus(std::uint64_t elementId) {
  if (focused_ == elementId) return;
  focused_ = elementId;
  scheduleFrame();
}

Element* App::focusedElement() const { return focused_ ? find(focused_) : nullptr; }

void App::setHovered(std::uint64_t elementId) {
  if (hovered_ == elementId) return;
  hovered_ = elementId;
  scheduleFrame();
}

Element* App::inputLayer() const {
  // More than one child is needed because the first is the home screen. A dialog just requested
  // has no element until the next frame.
  if (dialogHost && !dialogs_.empty() && dialogHost->childCount() > 1)
    return &dialogHost->child(dialogHost->childCount() - 1);
  return root_.get();
}

std::vector<Element*> App::focusOrder() const {
  std::vector<Element*> out;
  if (Element* layer = inputLayer())
    visitTree(*layer, [&](Element& e) {
      if (auto* rw = e.widgetAs<RenderWidget>(); rw && rw->focusable(e)) out.push_back(&e);
    });
  return out;
}

bool App::moveFocus(bool backwards) {
  Element* layer = inputLayer();
  if (!layer) return false;
  // The focusable elements and the focused one, also when it cannot take
  // the focus just now: Tab then goes on from its place.
  std::vector<Element*> seq;
  std::size_t focusable = 0;
  visitTree(*layer, [&](Element& e) {
    auto* rw = e.widgetAs<RenderWidget>();
    bool can = rw && rw->focusable(e);
    if (can) ++focusable;
    if (can || (focused_ && e.id() == focused_)) seq.push_back(&e);
  });
  if (focusable == 0) return false;
  auto canFocus = [](Element* e) { return e->widgetAs<RenderWidget>()->focusable(*e); };
  auto at = std::find_if(seq.begin(), seq.end(), [&](Element* e) { return e->id() == focused_; });
  std::size_t n = seq.size();
  // With nothing focused, the start is chosen so that one step lands on the first control, or on
  // the last when going backwards. For n = 4, forward goes from 3 to 0 and backwards from 0 to 3.
  std::size_t i = at == seq.end() ? (backwards ? 0 : n - 1) : static_cast<std::size_t>(at - seq.begin());
  // Ends because at least one entry can take the focus. A lone control comes back to itself.
  do {
    i = backwards ? (i + n - 1) % n : (i + 1) % n;
  } while (!canFocus(seq[i]));
  setFocus(seq[i]->id());
  ScrollView::reveal(*seq[i]);
  return true;
}

bool App::key(Key k, bool shift) {
  switch (k) {
    case Key::tab:
      return moveFocus(shift);
    case Key::escape:
      if (dialogs_.empty()) return false;
      closeDialog(false);
      return true;
    case Key::enter:
    case Key::space: {
      Element* e = focusedElement();
      auto* rw = e ? e->widgetAs<RenderWidget>() : nullptr;
      // focusable() is asked again here, because a control keeps the focus while disabled.
      return rw && rw->focusable(*e) && rw->keyPress(*e, k);
    }
  }
  return false;
}

void App::showDialog(WidgetPtr dialog, std::function<void(bool)> onClosed) {
  // The opener is recorded now, before the next frame moves the focus into the dialog. For a
  // stacked dialog it is a control of the one below.
  dialogs_.push_back({nextDialog_++, std::move(dialog), std::move(onClosed), focused_});
  focusNewDialog_ = true;
  if (dialogHost) dialogHost->markNeedsBuild();
  scheduleFrame();
}

void App::closeDialog(bool result) {
  if (dialogs_.empty()) return;
  // Taken off the stack before onClosed runs, so the callback may open or close dialogs itself.
  DialogEntry top = std::move(dialogs_.back());
  dialogs_.pop_back();
  if (dialogHost) dialogHost->markNeedsBuild();
  // Back to the control that opened it, when it is still there.
  if (top.opener && find(top.opener)) setFocus(top.opener);
  if (top.onClosed) top.onClosed(result);
}

void App::visit(const std::function<void(Element&)>& f) const {
  if (root_) visitTree(*root_, f);
}

// Walks the whole tree and gives null for an unknown id. Ids start at 1, so 0 never matches.
Element* App::find(std::uint64_t id) const {
  Element* found = nullptr;
  visit([&](Element& e) {
    if (e.id() == id) found = &e;
  });
  return found;
}

}  // namespace quorvel::tk
