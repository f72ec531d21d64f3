/*
 * Runs an App on a fake clock and turns test actions into calls on it. Actions such as tapping,
 * typing or changing the lifecycle end in pump(), so the tree has settled when they return.
 * Finders walk the live tree and return raw element pointers, which a later rebuild may
 * invalidate. A missing target or a tree that keeps changing ends in a TesterError.
 */
#include "toolkit/tester.h"

namespace quorvel::tk {

// The viewport is set before the first pump, so the frames run there already use it.
Tester::Tester(WidgetPtr root, Size viewport, Micros start) : clock_(start) {
  app_ = std::make_unique<App>(std::move(root), clock_, measurer_);
  app_->setViewport(viewport);
  pump();
}

Tester::~Tester() = default;

void Tester::pump() {
  // A frame can queue tasks and a task can ask for a frame, so passes repeat until one does
  // neither. The limit turns an endless loop, such as a task that posts itself again, into an
  // error.
  for (int i = 0; i < 1000; ++i) {
    int ran = app_->runPending();
    bool framed = false;
    if (app_->needsFrame()) {
      app_->frame();
      framed = true;
    }
    if (ran == 0 && !framed) return;
  }
  throw TesterError("the tree did not settle");
}

void Tester::advance(Micros d) {
  Micros target = clock_.now() + d;
  // The next timer is read again on each pass, because the pump may have started or cancelled
  // some.
  while (auto next = app_->nextTimer()) {
    if (*next > target) break;
    // An overdue timer must not move the clock back.
    clock_.set(std::max(*next, clock_.now()));
    pump();
  }
  // Reaches the target even when no timer was due.
  clock_.set(target);
  pump();
}

void Tester::setLifecycle(Lifecycle state) {
  app_->setLifecycle(state);
  pump();
}

std::vector<Element*> Tester::findAll(const std::function<bool(const Element&)>& pred) const {
  std::vector<Element*> out;
  app_->visit([&](Element& e) {
    if (pred(e)) out.push_back(&e);
  });
  return out;
}

Element* Tester::find(const std::function<bool(const Element&)>& pred) const {
  auto all = findAll(pred);
  return all.empty() ? nullptr : all.front();
}

Element* Tester::findText(const std::string& text) const {
  return find([&](const Element& e) {
    if (auto* t = e.widgetAs<Text>()) return t->text == text;
    // Buttons without a label are skipped, so a search for an empty string does not match them.
    if (auto* b = e.widgetAs<Button>()) return !b->label.empty() && b->label == text;
    return false;
  });
}

Element* Tester::findTextContaining(const std::string& part) const {
  return find([&](const Element& e) {
    if (auto* t = e.widgetAs<Text>()) return t->text.find(part) != std::string::npos;
    if (auto* b = e.widgetAs<Button>()) return !b->label.empty() && b->label.find(part) != std::string::npos;
    return false;
  });
}

Element* Tester::findKey(const std::string& key) const {
  return find([&](const Element& e) { return e.widget().key == key; });
}

Element* Tester::findTooltip(const std::string& tooltip) const {
  return find([&](const Element& e) {
    auto* b = e.widgetAs<Button>();
    return b && b->tooltip == tooltip;
  });
}

std::vector<std::string> Tester::texts() const {
  std::vector<std::string> out;
  app_->visit([&](Element& e) {
    if (auto* t = e.widgetAs<Text>()) out.push_back(t->text);
    if (auto* b = e.widgetAs<Button>(); b && !b->label.empty()) out.push_back(b->label);
  });
  return out;
}

Element* Tester::need(Element* e, const std::string& what) {
  if (!e) throw TesterError("not found: " + what);
  return e;
}

void Tester::tap(Element* e) {
  need(e, "element to tap");
  // Scrolling and pumping may rebuild the tree, so the element is found again by id instead of
  // through the old pointer.
  std::uint64_t id = e->id();
  if (e->visible.width < 1 || e->visible.height < 1) {
    ScrollView::reveal(*e);
    pump();
    e = app_->find(id);
    need(e, "element to tap after scrolling");
  }
  Offset p = e->visible.center();
  // A tile is pressed on its header.
  if (e->widgetAs<ExpansionTile>()) p = ExpansionTile::headerRect(*e).intersect(e->visible).center();
  app_->tapAt(p);
  pump();
}

Element* Tester::fieldOf(Element* e) const {
  need(e, "text field");
  Element* found = nullptr;
  std::function<void(Element&)> walk = [&](Element& x) {
    // Stops the walk after the first field in depth-first order.
    if (found) return;
    if (x.widgetAs<TextField>()) {
      found = &x;
      return;
    }
    for (std::size_t i = 0; i < x.childCount(); ++i) walk(x.child(i));
  };
  walk(*e);
  return need(found, "text field");
}

void Tester::enterText(Element* e, const std::string& text) {
  Element* f = fieldOf(e);
  if (f->widgetAs<TextField>()->options.enabled) app_->setFocus(f->id());
  TextField::edit(*f, text);
  pump();
}

void Tester::submit(Element* e) {
  TextField::submit(*fieldOf(e));
  pump();
}

std::string Tester::fieldText(Element* e) const { return TextField::controller(*fieldOf(e)).text(); }

bool Tester::key(Key k, bool shift) {
  bool handled = app_->key(k, shift);
  pump();
  return handled;
}

void Tester::hover(Element* e) {
  // Id 0 stands for no element.
  app_->setHovered(e ? e->id() : 0);
  pump();
}

RecordingCanvas Tester::paint() {
  RecordingCanvas c;
  app_->paint(c);
  return c;
}

}  // namespace quorvel::tk
