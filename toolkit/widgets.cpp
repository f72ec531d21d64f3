/*
 * Lays out and paints the toolkit's widgets and handles their taps and keys. Widget methods are
 * const; what must survive a rebuild, such as field text, scroll offsets and open tiles, sits in
 * ElementData objects held by the element. In layout a parent hands constraints down through
 * layoutChild, gets sizes back and sets child offsets relative to itself, while paint and hit
 * tests use the element's rect. Input handlers change that data or the app's state and then ask
 * for a frame or a rebuild, or run the caller's callback.
 */
#include "toolkit/widgets.h"

#include <algorithm>
#include <cmath>
#include <map>


namespace quorvel::tk {
namespace {

// With 100 of space and an extent of 40, center gives 30 and end gives 60. Other alignments,
// stretch among them, start at 0.
double crossOffset(CrossAxis a, double space, double extent) {
  switch (a) {
    case CrossAxis::center:
      return (space - extent) / 2;
    case CrossAxis::end:
      return space - extent;
    default:
      return 0;
  }
}

// Written by Text::layout and read by paint and resolvedStyle, so painting repeats neither the
// measuring nor the line breaking.
struct TextData : ElementData {
  ResolvedStyle style;
  TextLayout layout;
};

// The offset stays within 0..max. Layout sets max from the content, and scrollBy and reveal clamp
// against the value of the last layout.
struct ScrollData : ElementData {
  double offset = 0;
  double max = 0;
};

// The controller is set from mount onwards, either the caller's or one of the field's own. The
// subscription belongs to that controller and must change together with it.
struct FieldData : ElementData {
  std::shared_ptr<TextEditingController> controller;
  Subscription subscription;
};

// Lives on the tile's element, so both the open state and the kept texts outlast the item widgets,
// which are dropped on closing.
struct TileData : ElementData {
  bool open = false;
  double headerHeight = 0;
  // Texts of the fields inside while it is closed, by the field's key.
  std::map<std::string, std::string> fieldTexts;
};

// Strength of the overlay drawn over a hovered button or tile header, in the colour of its
// foreground or of on-surface.
constexpr double kHoverOpacity = 0.08;

// Text laid out in a paint-ready form, for widgets that draw their own labels.
void drawLine(Canvas& canvas, TextMeasurer& m, const std::string& text, const ResolvedStyle& st,
              double x, double centerY) {
  FontMetrics fm = m.metrics(st);
  // Centres the span from ascent to descent on centerY. With ascent 13.888 and descent 4.34 the
  // baseline lies 4.774 below the centre.
  double baseline = centerY + (fm.ascent - fm.descent) / 2;
  canvas.drawText(text, st, x, baseline);
}

}  // namespace

// --- Application ------------------------------------------------------------

Widgets Application::children(const Element& e) const {
  // Home is child 0 and the dialogs follow in the app's own order.
  Widgets out{home};
  for (auto& d : e.app().dialogs()) {
    auto barrier = std::make_shared<ModalBarrier>(d.widget);
    // Built from the serial and not the place in the list, so a barrier's key stays the same when
    // another dialog opens or closes.
    barrier->key = "dialog:" + std::to_string(d.serial);
    out.push_back(barrier);
  }
  return out;
}

// Home and the barriers all get the same tight size at offset zero, so each barrier covers the
// whole application area.
Size Application::layout(Element& e, const Constraints& c) const {
  Size s = c.constrain({c.maxWidth, c.maxHeight});
  for (std::size_t i = 0; i < e.childCount(); ++i) {
    e.layoutChild(i, Constraints::tight(s));
    e.child(i).offset = {};
  }
  return s;
}

void Application::mount(Element& e) const { e.app().dialogHost = &e; }

// Clears the host only while it is still this element; another Application may have mounted and
// taken the place already.
void Application::unmount(Element& e) const {
  if (e.app().dialogHost == &e) e.app().dialogHost = nullptr;
}

// --- Text -------------------------------------------------------------------

ResolvedStyle Text::resolvedStyle(const Element& e) {
  // After the first layout this is the style last laid out. Before that it is resolved from the
  // widget, so the element must hold a Text.
  if (auto* d = e.data<TextData>()) return d->style;
  return e.theme().resolve(e.widgetAs<Text>()->style);
}

// The data is made on the first layout and then reused, so paint has to cope with an element that
// was never laid out.
Size Text::layout(Element& e, const Constraints& c) const {
  auto* d = e.data<TextData>();
  if (!d) {
    e.setData(std::make_unique<TextData>());
    d = e.data<TextData>();
  }
  d->style = e.theme().resolve(style);
  d->layout = layoutText(e.app().measurer(), text, d->style, c.maxWidth);
  // The width is rounded up, 72.3 to 73, while the lines keep their exact widths for aligning in
  // paint.
  return {std::ceil(d->layout.width), d->layout.height()};
}

void Text::paint(const Element& e, Canvas& canvas) const {
  auto* d = e.data<TextData>();
  if (!d) return;
  // y moves down by a line height even for an empty line, which draws nothing but keeps its space.
  // Alignment is per line: 60 wide in 100 shifts by 20 for center and 40 for end.
  double y = e.rect.y;
  for (auto& line : d->layout.lines) {
    double x = e.rect.x;
    if (align == TextAlign::center) x += (e.size.width - line.width) / 2;
    if (align == TextAlign::end) x += e.size.width - line.width;
    if (!line.text.empty()) canvas.drawText(line.text, d->style, x, y + d->layout.baseline);
    y += d->layout.lineHeight;
  }
}

// --- Icon, Image, boxes -----------------------------------------------------

Size Icon::layout(Element&, const Constraints&) const { return {size, size}; }

// The icon's own colour wins, then the app bar's foreground for an icon anywhere inside a bar,
// then on-surface-variant.
Color Icon::resolvedColor(const Element& e) const {
  if (color) return *color;
  if (e.ancestor<AppBar>()) return e.theme().appBar.foreground;
  return e.theme().colors.onSurfaceVariant;
}

void Icon::paint(const Element& e, Canvas& canvas) const {
  canvas.drawIcon(codePoint, size, resolvedColor(e), e.rect);
}

Size Image::layout(Element&, const Constraints&) const { return {width, height}; }

void Image::paint(const Element& e, Canvas& canvas) const { canvas.drawImage(asset, e.rect); }

Size SizedBox::layout(Element& e, const Constraints& c) const {
  Constraints inner = c;
  // The wish is clamped to what the parent allows, then made both minimum and maximum: 500 asked
  // for under a limit of 300 gives a tight 300.
  if (width) inner.minWidth = inner.maxWidth = c.constrain({*width, 0}).width;
  if (height) inner.minHeight = inner.maxHeight = c.constrain({0, *height}).height;
  Size s{inner.minWidth, inner.minHeight};
  if (e.childCount()) {
    s = e.layoutChild(0, inner);
    e.child(0).offset = {};
  }
  // A fixed axis reports its fixed length even if the child returned something else; a free axis
  // follows the child, or the minimum when there is none.
  return {width ? inner.maxWidth : s.width, height ? inner.maxHeight : s.height};
}

// The child is measured inside the deflated constraints and the insets are added back afterwards.
// Without a child the result is the insets alone.
Size Padding::layout(Element& e, const Constraints& c) const {
  Size s{};
  if (e.childCount()) {
    s = e.layoutChild(0, c.deflate(insets));
    e.child(0).offset = {insets.left, insets.top};
  }
  return {s.width + insets.horizontal(), s.height + insets.vertical()};
}

// Fills a bounded axis and shrinks to the child on an unbounded one, where there is no extent to
// centre in. A child 100 wide in 400 starts at 150.
Size Center::layout(Element& e, const Constraints& c) const {
  Size s{};
  if (e.childCount()) s = e.layoutChild(0, c.loosen());
  Size own{c.boundedWidth() ? c.maxWidth : s.width, c.boundedHeight() ? c.maxHeight : s.height};
  own = c.constrain(own);
  if (e.childCount()) e.child(0).offset = {(own.width - s.width) / 2, (own.height - s.height) / 2};
  return own;
}

// The element takes the full width and centres a column of at most maxWidth in it. With 1000
// available and a limit of 600, the child is exactly 600 wide at offset 200; with 400 available it
// fills the width.
Size MaxWidth::layout(Element& e, const Constraints& c) const {
  double own = c.boundedWidth() ? c.maxWidth : maxWidth;
  double w = std::min(own, maxWidth);
  Size s{};
  if (e.childCount()) {
    s = e.layoutChild(0, {w, w, c.minHeight, c.maxHeight});
    e.child(0).offset = {(own - w) / 2, 0};
  }
  return {own, s.height};
}

// --- Flex and flow ----------------------------------------------------------

Size Column::layout(Element& e, const Constraints& c) const {
  double maxW = c.maxWidth;
  // Height is unbounded, so children take what they need. Stretching requires a bounded width,
  // since an infinite minimum could not be met.
  Constraints childC{cross == CrossAxis::stretch && c.boundedWidth() ? maxW : 0, maxW, 0, kInfinity};
  double y = 0, width = 0;
  for (std::size_t i = 0; i < e.childCount(); ++i) {
    if (i) y += spacing;
    Size s = e.layoutChild(i, childC);
    e.child(i).offset = {0, y};
    y += s.height;
    width = std::max(width, s.width);
  }
  if (cross == CrossAxis::stretch && c.boundedWidth()) width = maxW;
  width = std::max(width, c.minWidth);
  // Needs a second pass, because the final width is known only after the widest child has been
  // measured.
  for (std::size_t i = 0; i < e.childCount(); ++i)
    e.child(i).offset.x = crossOffset(cross, width, e.child(i).size.width);
  return {width, y};
}

// Lays out fixed children first and shares the rest among the Expanded ones by flex. With width
// 340, spacing 10, one fixed child of 80 and flexes 1 and 2, gaps take 20, 240 remains, and the
// shares are 80 and 160.
Size Row::layout(Element& e, const Constraints& c) const {
  std::size_t n = e.childCount();
  double gaps = n > 1 ? spacing * static_cast<double>(n - 1) : 0;
  double remaining = c.maxWidth - gaps;
  int flexTotal = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (auto* x = e.child(i).widgetAs<Expanded>()) {
      flexTotal += std::max(1, x->flex);
      continue;
    }
    // A fixed child may use what the earlier ones left over, so order matters when space is short.
    // The clamp keeps the limit from going negative.
    Size s = e.layoutChild(i, {0, std::max(0.0, remaining), 0, c.maxHeight});
    remaining -= s.width;
  }
  if (flexTotal > 0 && c.boundedWidth()) {
    double unit = std::max(0.0, remaining) / flexTotal;
    for (std::size_t i = 0; i < n; ++i)
      if (auto* x = e.child(i).widgetAs<Expanded>()) {
        double w = unit * std::max(1, x->flex);
        e.layoutChild(i, {w, w, 0, c.maxHeight});
      }
  }
  double x = 0, height = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) x += spacing;
    e.child(i).offset = {x, 0};
    x += e.child(i).size.width;
    height = std::max(height, e.child(i).size.height);
  }
  height = std::max(height, c.minHeight);
  // Waits until the loop above has found the tallest child, as centring and end alignment depend
  // on it.
  for (std::size_t i = 0; i < n; ++i) e.child(i).offset.y = crossOffset(cross, height, e.child(i).size.height);
  // Fills the available width just for MainSize::max under a bounded width; otherwise the row ends
  // where its last child does.
  double width = main == MainSize::max && c.boundedWidth() ? c.maxWidth : x;
  return {width, height};
}

WidgetPtr halves(WidgetPtr left, WidgetPtr right, double spacing, CrossAxis cross) {
  return make<Row>(Widgets{make<Expanded>(std::move(left)), make<Expanded>(std::move(right))}, spacing, cross);
}

// Places children left to right and starts a new run when the next would not fit. At width 100 and
// spacing 8, three children of 40 put two in the first run, since 88 + 8 + 40 exceeds 100.
Size Wrap::layout(Element& e, const Constraints& c) const {
  double x = 0, y = 0, lineHeight = 0, width = 0;
  bool lineEmpty = true;
  for (std::size_t i = 0; i < e.childCount(); ++i) {
    Size s = e.layoutChild(i, {0, c.maxWidth, 0, kInfinity});
    // A child wider than the line stays alone in its run, because an empty run never wraps. The
    // small tolerance keeps rounding from breaking an exact fit.
    if (!lineEmpty && x + spacing + s.width > c.maxWidth + 1e-9) {
      y += lineHeight + runSpacing;
      x = 0;
      lineHeight = 0;
      lineEmpty = true;
    }
    if (!lineEmpty) x += spacing;
    e.child(i).offset = {x, y};
    x += s.width;
    width = std::max(width, x);
    lineHeight = std::max(lineHeight, s.height);
    lineEmpty = false;
  }
  // The last run's height is added here, as y grows only when a run is closed.
  return {width, y + lineHeight};
}

Size LayoutBuilder::layout(Element& e, const Constraints& c) const {
  // The child is built during layout because the builder needs the constraints. The builder
  // therefore runs on each layout of this element, not just when the parent rebuilds.
  e.reconcileChildren({builder(e, c)});
  Size s = c.constrain({});
  if (e.childCount()) {
    s = e.layoutChild(0, c);
    e.child(0).offset = {};
  }
  return s;
}

// --- Scrolling --------------------------------------------------------------

void ScrollView::mount(Element& e) const { e.setData(std::make_unique<ScrollData>()); }

// The child gets the exact width and unbounded height, and what exceeds the view's own height can
// be scrolled. Content of 900 in a view of 600 gives max 300.
Size ScrollView::layout(Element& e, const Constraints& c) const {
  auto* d = e.data<ScrollData>();
  Size content{};
  if (e.childCount()) content = e.layoutChild(0, {c.maxWidth, c.maxWidth, 0, kInfinity});
  Size own = c.constrain({c.maxWidth, c.boundedHeight() ? c.maxHeight : content.height});
  d->max = std::max(0.0, content.height - own.height);
  // Content may have shrunk since the last layout: an offset of 250 falls back to 100 when max
  // drops to 100.
  d->offset = std::clamp(d->offset, 0.0, d->max);
  // A negative offset moves the content up as the scroll offset grows.
  if (e.childCount()) e.child(0).offset = {0, -d->offset};
  return own;
}

double ScrollView::offset(const Element& e) { return e.data<ScrollData>()->offset; }
double ScrollView::maxOffset(const Element& e) { return e.data<ScrollData>()->max; }

// Positive dy moves towards the end of the content. At a limit nothing changes and no frame is
// asked for; otherwise the child moves when layout next applies the offset.
void ScrollView::scrollBy(Element& e, double dy) {
  auto* d = e.data<ScrollData>();
  double next = std::clamp(d->offset + dy, 0.0, d->max);
  if (next == d->offset) return;
  d->offset = next;
  e.app().scheduleFrame();
}

// Scrolls only the nearest scroll view around the target, and only as far as needed. It works on
// the rects of the last layout, so a target not yet laid out gives no useful position.
void ScrollView::reveal(Element& target) {
  Element* sv = target.ancestor<ScrollView>();
  if (!sv) return;
  auto* d = sv->data<ScrollData>();
  double top = target.rect.y - sv->rect.y, bottom = target.rect.bottom() - sv->rect.y;
  double next = d->offset;
  // In a view of 600, a target from 650 to 700 adds 100, which brings its bottom to the view's
  // edge.
  if (bottom > sv->size.height) next += bottom - sv->size.height;
  // The top takes priority when the target is taller than the view. For one from 100 to 900 in
  // 600, the step above adds 300, this one takes back 200, and the top lands at 0.
  if (top - (next - d->offset) < 0) next += top - (next - d->offset);
  next = std::clamp(next, 0.0, d->max);
  if (next != d->offset) {
    d->offset = next;
    sv->app().scheduleFrame();
  }
}

// The last match of the visit wins, so which of two nested scroll views is returned depends on the
// visiting order.
Element* ScrollView::at(const App& app, Offset p) {
  Element* found = nullptr;
  app.visit([&](Element& e) {
    if (e.widgetAs<ScrollView>() && e.visible.contains(p)) found = &e;
  });
  return found;
}

// --- Page and app bar -------------------------------------------------------

Widgets AppBar::children(const Element&) const {
  // Layout relies on this order: the title is child 0 and the actions start at 1.
  Widgets out{title};
  out.insert(out.end(), actions.begin(), actions.end());
  return out;
}

Size AppBar::layout(Element& e, const Constraints& c) const {
  double h = e.theme().appBar.height;
  double w = c.maxWidth;
  double right = w - 4;
  // Runs from the last action back to the first and stops before the title. At width 400, two
  // actions of 48 land at 348 and 300.
  for (std::size_t i = e.childCount(); i-- > 1;) {
    Size s = e.layoutChild(i, {0, right, 0, h});
    right -= s.width;
    e.child(i).offset = {right, (h - s.height) / 2};
  }
  if (e.childCount()) {
    // The title is one line at the width it needs: in a bar too narrow for
    // it, it runs under the actions rather than breaking inside a word.
    Size s = e.layoutChild(0, {0, kInfinity, 0, h});
    e.child(0).offset = {16, (h - s.height) / 2};
  }
  return {w, h};
}

void AppBar::paint(const Element& e, Canvas& canvas) const {
  canvas.fillRect(e.rect, e.theme().appBar.background);
}

Size Page::layout(Element& e, const Constraints& c) const {
  Size own{c.maxWidth, c.maxHeight};
  double top = 0;
  // Index of the body among the children: 0 without an app bar, 1 with one.
  std::size_t i = 0;
  if (appBar) {
    Size s = e.layoutChild(0, {own.width, own.width, 0, own.height});
    e.child(0).offset = {};
    top = s.height;
    i = 1;
  }
  if (i < e.childCount()) {
    // The body gets exactly the height left under the bar, and zero rather than a negative height
    // when the bar fills the page.
    double h = std::max(0.0, own.height - top);
    e.layoutChild(i, Constraints::tight({own.width, h}));
    e.child(i).offset = {0, top};
  }
  return own;
}

void Page::paint(const Element& e, Canvas& canvas) const {
  canvas.fillRect(e.rect, e.theme().scaffoldBackground);
}

// --- Box and card -----------------------------------------------------------

Size Box::layout(Element& e, const Constraints& c) const {
  Size s{};
  if (e.childCount()) {
    s = e.layoutChild(0, c.deflate(style.padding));
    e.child(0).offset = {style.padding.left, style.padding.top};
  }
  return {s.width + style.padding.horizontal(), s.height + style.padding.vertical()};
}

void Box::paint(const Element& e, Canvas& canvas) const {
  if (style.color) canvas.fillRoundRect(e.rect, style.radius, *style.color);
}

void Box::paintOver(const Element& e, Canvas& canvas) const {
  if (style.border) canvas.strokeRoundRect(e.rect, style.radius, style.borderWidth, *style.border);
}

// The margin lies inside the card's own size. paint and paintOver deflate the rect by the same
// margin, so the fill and border meet the child's edges.
Size Card::layout(Element& e, const Constraints& c) const {
  double m = e.theme().card.margin;
  Size s{};
  if (e.childCount()) {
    s = e.layoutChild(0, c.deflate(EdgeInsets::all(m)));
    e.child(0).offset = {m, m};
  }
  return {s.width + 2 * m, s.height + 2 * m};
}

void Card::paint(const Element& e, Canvas& canvas) const {
  const CardTheme& t = e.theme().card;
  canvas.fillRoundRect(e.rect.deflate(t.margin), t.radius, t.color);
}

void Card::paintOver(const Element& e, Canvas& canvas) const {
  const CardTheme& t = e.theme().card;
  if (t.border) canvas.strokeRoundRect(e.rect.deflate(t.margin), t.radius, t.borderWidth, *t.border);
}

// --- Buttons ----------------------------------------------------------------

namespace {

// The icon variant would fall through to the text theme, but layout, radius and paint handle it
// before they get here.
const ButtonTheme& buttonTheme(const Theme& t, ButtonVariant v) {
  switch (v) {
    case ButtonVariant::filled:
      return t.filledButton;
    case ButtonVariant::outlined:
      return t.outlinedButton;
    default:
      return t.textButton;
  }
}

constexpr double kButtonIcon = 18, kButtonIconGap = 8;

}  // namespace

// Width is padding plus label, plus 26 for an icon and its gap. A filled button with an icon and a
// label of 50 needs 16 + 24 + 50 + 26 = 116; shorter ones grow to the theme's minimum.
Size Button::layout(Element& e, const Constraints& c) const {
  const Theme& t = e.theme();
  if (variant == ButtonVariant::icon) return {48, 48};
  const ButtonTheme& bt = buttonTheme(t, variant);
  double padL = variant == ButtonVariant::text ? 12 : 24, padR = padL;
  if (icon) padL = 16;
  ResolvedStyle st = t.resolve(t.text.labelLarge);
  double w = padL + padR + e.app().measurer().width(label, st);
  if (icon) w += kButtonIcon + kButtonIconGap;
  return c.constrain({std::max(w, bt.minWidth), bt.minHeight});
}

// Returns fill, border and foreground, leaving unset what the variant does not draw. Disabled
// buttons fade on-surface to 0.38 for the foreground and 0.12 for the fill or outline.
Button::Colors Button::colors(const Element& e) const {
  const Theme& t = e.theme();
  const ColorScheme& cs = t.colors;
  Color disabledFg = withAlpha(cs.onSurface, 0.38), disabledFill = withAlpha(cs.onSurface, 0.12);
  bool on = enabled();
  switch (variant) {
    case ButtonVariant::filled:
      return {on ? cs.primary : disabledFill, std::nullopt, on ? cs.onPrimary : disabledFg};
    case ButtonVariant::outlined:
      return {std::nullopt, on ? t.outlinedButton.border.value_or(cs.outline) : disabledFill,
              on ? cs.primary : disabledFg};
    case ButtonVariant::text:
      return {std::nullopt, std::nullopt, on ? cs.primary : disabledFg};
    case ButtonVariant::icon: {
      // An explicit colour comes first, then the app bar's foreground inside a bar. The disabled
      // colour on the next line overrides either one.
      Color fg = color ? *color : e.ancestor<AppBar>() ? t.appBar.foreground : cs.onSurfaceVariant;
      return {std::nullopt, std::nullopt, on ? fg : disabledFg};
    }
  }
  return {std::nullopt, std::nullopt, disabledFg};
}

double Button::radius(const Element& e) const {
  // Half the shorter side turns the 48 by 48 square into a circle of radius 24.
  if (variant == ButtonVariant::icon) return std::min(e.size.width, e.size.height) / 2;
  return buttonTheme(e.theme(), variant).radius;
}

// A button without a fill shows the backdrop inside as well, so the ring is then tested against
// the same colour on both sides.
Color Button::focusRing(const Element& e) const {
  Color behind = backdropColor(e);
  Colors k = colors(e);
  return focusRingColor(e.theme(), k.fill.value_or(behind), behind);
}

void Button::paint(const Element& e, Canvas& canvas) const {
  const Theme& t = e.theme();
  Colors k = colors(e);
  double r = radius(e);
  // A disabled button shows neither hover nor ring, even while the app still names it as hovered
  // or focused.
  bool hovered = enabled() && e.app().hovered() == e.id();
  bool focused = enabled() && e.app().focused() == e.id();
  if (variant == ButtonVariant::icon) {
    if (hovered) canvas.fillRoundRect(e.rect, r, withAlpha(k.foreground, kHoverOpacity));
    canvas.drawIcon(icon, 24, k.foreground, e.rect);
    if (focused) canvas.strokeRoundRect(e.rect, r, kFocusRingWidth, focusRing(e));
    return;
  }
  double radius = r;
  if (k.fill) canvas.fillRoundRect(e.rect, radius, *k.fill);
  if (k.border) canvas.strokeRoundRect(e.rect, radius, buttonTheme(t, variant).borderWidth, *k.border);
  // Drawn after the fill and border but before the label, so the tint does not cover the text.
  if (hovered) canvas.fillRoundRect(e.rect, radius, withAlpha(k.foreground, kHoverOpacity));
  // The ring over the edge: against the fill inside and the backdrop outside.
  if (focused) canvas.strokeRoundRect(e.rect, radius, kFocusRingWidth, focusRing(e));
  ResolvedStyle st = t.resolve(t.text.labelLarge);
  st.color = k.foreground;
  TextMeasurer& m = e.app().measurer();
  // Content is centred in the real rect and the paddings are not used again. With an icon, the 16
  // and 24 from layout therefore show as 20 on either side at natural width.
  double content = m.width(label, st) + (icon ? kButtonIcon + kButtonIconGap : 0);
  double x = e.rect.x + (e.size.width - content) / 2;
  double cy = e.rect.y + e.size.height / 2;
  if (icon) {
    canvas.drawIcon(icon, kButtonIcon, k.foreground, {x, cy - kButtonIcon / 2, kButtonIcon, kButtonIcon});
    x += kButtonIcon + kButtonIconGap;
  }
  drawLine(canvas, m, label, st, x, cy);
}

// Shared by tap and keyPress, so both respect the disabled state. Returns false when nothing was
// run.
bool Button::activate(Element& e) {
  auto* b = e.widgetAs<Button>();
  if (!b || !b->enabled()) return false;
  auto action = b->onPressed;  // the action may rebuild and replace this widget
  action();
  return true;
}

bool Button::tap(Element& e, Offset) const { return activate(e); }

bool Button::keyPress(Element& e, Key k) const { return (k == Key::enter || k == Key::space) && activate(e); }

// --- Text field -------------------------------------------------------------

void TextEditingController::setText(std::string text) {
  // Setting the same text notifies nobody, which ends the echo when a listener writes the value
  // back.
  if (text == text_) return;
  text_ = std::move(text);
  // Iterates over a copy because a listener may subscribe or cancel while it runs. One cancelled
  // during the round can still be called once from the copy.
  auto copy = listeners_;
  for (auto& [id, f] : copy) f();
}

Subscription TextEditingController::listen(std::function<void()> listener) {
  std::uint64_t id = next_++;
  listeners_.emplace_back(id, std::move(listener));
  // The weak pointer lets the subscription outlive the controller: once alive_ is gone, cancelling
  // returns before it touches the dead object.
  return Subscription([this, alive = std::weak_ptr<int>(alive_), id] {
    if (!alive.lock()) return;
    std::erase_if(listeners_, [id](auto& l) { return l.first == id; });
  });
}

namespace {

// Needs FieldData to be in place already. The old subscription goes first, so that edits through
// the former controller no longer schedule frames for this field.
void attach(Element& e, std::shared_ptr<TextEditingController> controller) {
  auto* d = e.data<FieldData>();
  d->subscription.cancel();
  d->controller = std::move(controller);
  // The listener captures the app rather than the element, and unmount cancels it.
  App* app = &e.app();
  d->subscription = d->controller->listen([app] { app->scheduleFrame(); });
}

}  // namespace

void TextField::mount(Element& e) const {
  e.setData(std::make_unique<FieldData>());
  // A field without a given controller gets its own, filled before attach so that restoring the
  // text triggers no listener.
  auto controller = options.controller;
  if (!controller) {
    controller = std::make_shared<TextEditingController>();
    // Back in a reopened tile: the text it had when the tile closed.
    if (Element* tile = e.ancestor<ExpansionTile>()) {
      // The tile's data is made in its own mount, which has to come before the fields inside it
      // mount.
      auto& kept = tile->data<TileData>()->fieldTexts;
      if (auto it = kept.find(key); it != kept.end()) controller->setText(it->second);
    }
  }
  attach(e, std::move(controller));
}

// When neither widget gives a controller nothing changes, so typed text survives rebuilds. When
// one is newly given, its text replaces what the field held.
void TextField::update(Element& e, const RenderWidget& oldWidget) const {
  auto& old = static_cast<const TextField&>(oldWidget);
  auto* d = e.data<FieldData>();
  if (options.controller != old.options.controller) {
    if (options.controller) {
      attach(e, options.controller);
    } else {
      // The screen stopped giving a controller: keep the text in our own.
      auto own = std::make_shared<TextEditingController>();
      // Reads the former controller, so this must come before attach replaces it.
      own->setText(d->controller->text());
      attach(e, own);
    }
  }
}

// Only text from the field's own controller is saved; a given controller keeps its text itself.
// Fields in one tile need distinct keys, as those sharing a key overwrite one entry.
void TextField::unmount(Element& e) const {
  auto* d = e.data<FieldData>();
  if (!options.controller)
    if (Element* tile = e.ancestor<ExpansionTile>()) tile->data<TileData>()->fieldTexts[key] = d->controller->text();
  d->subscription.cancel();
}

TextEditingController& TextField::controller(const Element& e) { return *e.data<FieldData>()->controller; }

bool TextField::focused(const Element& e) { return e.app().focused() == e.id(); }

// Takes the full new text, not a difference. The controller is updated before onChanged, so the
// callback already sees the new value, and unchanged text calls nothing.
void TextField::edit(Element& e, const std::string& text) {
  auto* f = e.widgetAs<TextField>();
  if (!f || !f->options.enabled) return;
  TextEditingController& c = controller(e);
  if (c.text() == text) return;
  c.setText(text);
  if (f->options.onChanged) {
    // Copied because the callback may rebuild the screen and replace the widget that owns it.
    auto cb = f->options.onChanged;
    cb(text);
  }
}

void TextField::submit(Element& e) {
  auto* f = e.widgetAs<TextField>();
  if (!f || !f->options.enabled || !f->options.onSubmitted) return;
  auto cb = f->options.onSubmitted;
  cb(controller(e).text());
}

bool TextField::keyPress(Element& e, Key k) const {
  if (k != Key::enter) return false;  // Space is typed
  // Enter counts as handled even when the field is disabled or has no onSubmitted.
  submit(e);
  return true;
}

bool TextField::tap(Element& e, Offset) const {
  if (!options.enabled) return false;
  e.app().setFocus(e.id());
  return true;
}

// Fills a bounded width and falls back to 280 where there is no limit. The height of 56 matches
// the fixed positions used in textRect and paint.
Size TextField::layout(Element&, const Constraints& c) const {
  return c.constrain({c.boundedWidth() ? c.maxWidth : 280, 56});
}

// Insets by 16 on each side and covers 24 to 48 of the 56 high field, below the label centred at
// 14. Changing the field's height means changing these together.
Rect TextField::textRect(const Element& e) {
  return {e.rect.x + 16, e.rect.y + 24, std::max(0.0, e.rect.width - 32), 24};
}

void TextField::paint(const Element& e, Canvas& canvas) const {
  const Theme& t = e.theme();
  const InputTheme& in = t.input;
  // The app's focus alone is not enough: a field disabled while focused is drawn with its normal
  // border.
  bool focus = focused(e) && options.enabled;
  canvas.fillRoundRect(e.rect, in.radius, in.fill);
  canvas.strokeRoundRect(e.rect, in.radius, focus ? in.focusedBorderWidth : in.borderWidth,
                         focus ? in.focusedBorder : in.border);
  TextMeasurer& m = e.app().measurer();
  ResolvedStyle label = t.resolve(TextStyle{12, 400, in.labelColor, std::nullopt});
  if (!options.label.empty()) drawLine(canvas, m, options.label, label, e.rect.x + 16, e.rect.y + 14);
  Rect tr = textRect(e);
  const std::string& text = controller(e).text();
  ResolvedStyle body = t.resolve(t.text.bodyLarge);
  if (!options.enabled) body.color = withAlpha(t.colors.onSurface, 0.38);
  if (!text.empty()) {
    drawLine(canvas, m, text, body, tr.x, tr.y + tr.height / 2);
  } else if (!options.hint.empty()) {
    // The hint takes the place of empty text, and its colour also replaces the faded one of a
    // disabled field.
    body.color = in.hintColor;
    drawLine(canvas, m, options.hint, body, tr.x, tr.y + tr.height / 2);
  }
}

// --- Progress ---------------------------------------------------------------

Size LinearProgress::layout(Element&, const Constraints& c) const {
  return c.constrain({c.boundedWidth() ? c.maxWidth : 200, 4});
}

void LinearProgress::paint(const Element& e, Canvas& canvas) const {
  const ColorScheme& cs = e.theme().colors;
  canvas.fillRect(e.rect, cs.secondaryContainer);
  // One bar sweeps across every 1.8 s.
  double phase = std::fmod(static_cast<double>(e.app().clock().now()) / 1.8e6, 1.0);
  double w = e.rect.width;
  // The bar is 0.4 of the width and its start runs from -0.4 to 1.0 of it, so it enters and leaves
  // fully. At width 200 and phase 0.5 it spans 60 to 140.
  double start = (phase * 1.4 - 0.4) * w, end = start + 0.4 * w;
  // Clips the bar to the track: at width 200 and phase 0.1 the raw span of -52 to 28 draws as 0 to
  // 28. At phase 0 nothing is left to draw.
  Rect bar{e.rect.x + std::max(0.0, start), e.rect.y, std::min(w, end) - std::max(0.0, start), e.rect.height};
  if (!bar.empty()) canvas.fillRect(bar, cs.primary);
}

// Ignores the constraints and is always diameter square; the child is measured within that square
// and centred.
Size Ring::layout(Element& e, const Constraints&) const {
  if (e.childCount()) {
    Size s = e.layoutChild(0, {0, diameter, 0, diameter});
    e.child(0).offset = {(diameter - s.width) / 2, (diameter - s.height) / 2};
  }
  return {diameter, diameter};
}

void Ring::paint(const Element& e, Canvas& canvas) const {
  const ColorScheme& cs = e.theme().colors;
  // An arc's stroke is centred on its path, so the path is inset by half the stroke. Diameter 40
  // and stroke 4 give a path 36 across.
  Rect r{e.rect.x + stroke / 2, e.rect.y + stroke / 2, diameter - stroke, diameter - stroke};
  canvas.drawArc(r, 0, 360, stroke, track.value_or(cs.secondaryContainer));
  double v = std::clamp(value, 0.0, 1.0);
  // Starts a quarter turn before angle zero and sweeps in proportion: 0.25 covers 90 degrees. At
  // zero no arc is drawn, so just the track shows.
  if (v > 0) canvas.drawArc(r, -90, 360 * v, stroke, color.value_or(cs.primary));
}

// --- Rows and tiles ---------------------------------------------------------

namespace {

// The list-row shape shared by rows and tile headers: 16 at the start, a
// leading widget and 16, the title over the subtitle, `trailing` at the end.
double layoutRowParts(Element& e, std::size_t leading, std::size_t title, std::size_t subtitle, double width,
                      double trailing) {
  // SIZE_MAX as an index means the part is absent. x is where the text starts: 16 without a
  // leading widget, 56 with one up to 24 wide.
  double x = 16;
  if (leading != SIZE_MAX) {
    e.layoutChild(leading, {0, 40, 0, kInfinity});
    x += std::max(24.0, e.child(leading).size.width) + 16;
  }
  // At width 360 with x at 56 and 40 kept for trailing, the texts get 240.
  double textW = std::max(0.0, width - x - 24 - trailing);
  double h = 0;
  if (title != SIZE_MAX) h += e.layoutChild(title, {0, textW, 0, kInfinity}).height;
  double th = h;
  if (subtitle != SIZE_MAX) h += e.layoutChild(subtitle, {0, textW, 0, kInfinity}).height;
  // The minimum height depends on the number of parts: a title of 20 gives 56, title and subtitle
  // of 20 each give 72. Taller text grows the row with 16 to spare in total.
  double rowH = std::max(subtitle != SIZE_MAX ? 72.0 : 56.0, h + 16);
  double top = (rowH - h) / 2;
  if (title != SIZE_MAX) e.child(title).offset = {x, top};
  if (subtitle != SIZE_MAX) e.child(subtitle).offset = {x, top + th};
  if (leading != SIZE_MAX) {
    Size s = e.child(leading).size;
    e.child(leading).offset = {16, (rowH - s.height) / 2};
  }
  return rowH;
}

}  // namespace

Size ListRow::layout(Element& e, const Constraints& c) const {
  // Indexes count just the parts that are set, in the order leading, title, subtitle, and have to
  // match the order of the children.
  std::size_t i = 0, li = SIZE_MAX, ti = SIZE_MAX, si = SIZE_MAX;
  if (leading) li = i++;
  if (title) ti = i++;
  if (subtitle) si = i++;
  double w = c.boundedWidth() ? c.maxWidth : 360;
  return {w, layoutRowParts(e, li, ti, si, w, 0)};
}

// Must run before children, isOpen or headerRect are asked, as these read the data without a
// check.
void ExpansionTile::mount(Element& e) const { e.setData(std::make_unique<TileData>()); }

Widgets ExpansionTile::children(const Element& e) const {
  Widgets out{leading, title, subtitle};
  // A closed tile leaves its items out altogether instead of hiding them, which is why the texts
  // of their fields are kept in TileData.
  if (isOpen(e)) out.insert(out.end(), items.begin(), items.end());
  return out;
}

bool ExpansionTile::isOpen(const Element& e) { return e.data<TileData>()->open; }

void ExpansionTile::toggle(Element& e) {
  auto* d = e.data<TileData>();
  d->open = !d->open;
  // A rebuild is needed, not just a new frame, because the list of children changes.
  e.markNeedsBuild();
}

// Uses the height from the last layout, and is zero high before the first one. Painting and hit
// testing share it.
Rect ExpansionTile::headerRect(const Element& e) {
  return {e.rect.x, e.rect.y, e.rect.width, e.data<TileData>()->headerHeight};
}

Size ExpansionTile::layout(Element& e, const Constraints& c) const {
  std::size_t i = 0, li = SIZE_MAX, ti = SIZE_MAX, si = SIZE_MAX;
  if (leading) li = i++;
  if (title) ti = i++;
  if (subtitle) si = i++;
  double w = c.boundedWidth() ? c.maxWidth : 360;
  // Reserves room for the arrow that paint draws: 24 for the icon and 16 between it and the text.
  // The arrow's own 24 from the edge is already in layoutRowParts.
  double h = layoutRowParts(e, li, ti, si, w, 24 + 16);
  e.data<TileData>()->headerHeight = h;
  // i now stands just past the header parts, so this stacks the items below at full width; a
  // closed tile has none.
  for (; i < e.childCount(); ++i) {
    Size s = e.layoutChild(i, {w, w, 0, kInfinity});
    e.child(i).offset = {0, h};
    h += s.height;
  }
  return {w, h};
}

void ExpansionTile::paint(const Element& e, Canvas& canvas) const {
  Rect hr = headerRect(e);
  const Theme& t = e.theme();
  if (e.app().hovered() == e.id()) canvas.fillRect(hr, withAlpha(t.colors.onSurface, kHoverOpacity));
  if (e.app().focused() == e.id()) {
    Color behind = backdropColor(e);
    // The ring is drawn inset, so it stays within the header, and both sides of it lie on the same
    // backdrop.
    canvas.strokeRoundRect(hr.deflate(kFocusRingWidth), 12, kFocusRingWidth, focusRingColor(t, behind, behind));
  }
  canvas.drawIcon(isOpen(e) ? icons::expandLess : icons::expandMore, 24, e.theme().colors.onSurfaceVariant,
                  {hr.right() - 24 - 24, hr.y + (hr.height - 24) / 2, 24, 24});
}

// Limits presses to the header, so one on an open item does not close the tile.
bool ExpansionTile::tappable(const Element& e, Offset p) const { return headerRect(e).contains(p); }

bool ExpansionTile::tap(Element& e, Offset) const {
  toggle(e);
  return true;
}

bool ExpansionTile::keyPress(Element& e, Key k) const {
  if (k != Key::enter && k != Key::space) return false;
  toggle(e);
  return true;
}

// --- Dialogs ----------------------------------------------------------------

namespace {

// The dialog's card: title, content, then the actions in a row at the end.
class DialogSurface final : public RenderWidget {
 public:
  // The last actionCount parts are taken as actions, so the order of parts and this count must
  // agree.
  explicit DialogSurface(Widgets parts, std::size_t actionCount) : parts(std::move(parts)), actionCount(actionCount) {}
  Widgets parts;  // title, content, actions...
  std::size_t actionCount;
  Widgets children(const Element&) const override { return parts; }
  Size layout(Element& e, const Constraints& c) const override {
    // Takes the offered width between 280 and 560: 320 stays 320, while 920 becomes 560.
    double w = std::clamp(c.maxWidth, 280.0, 560.0);
    double inner = w - 48;
    double y = 24;
    std::size_t n = e.childCount();
    // The min keeps this unsigned subtraction from wrapping round if there are fewer children than
    // actions.
    std::size_t texts = n - std::min(n, actionCount);
    for (std::size_t i = 0; i < texts; ++i) {
      if (i) y += 16;
      Size s = e.layoutChild(i, {0, inner, 0, kInfinity});
      e.child(i).offset = {24, y};
      y += s.height;
    }
    y += 24;
    double x = w - 24, rowH = 0;
    // Places actions from the right edge inwards, so the last one ends up rightmost. At width 560,
    // actions of 70 and 80 start at 378 and 456, with 8 between them.
    for (std::size_t i = n; i-- > texts;) {
      Size s = e.layoutChild(i, {0, inner, 0, kInfinity});
      x -= s.width;
      e.child(i).offset = {x, y};
      x -= 8;
      rowH = std::max(rowH, s.height);
    }
    return {w, y + rowH + 24};
  }
  void paint(const Element& e, Canvas& canvas) const override {
    canvas.fillRoundRect(e.rect, 28, e.theme().colors.surfaceContainerHigh);
  }
  bool tappable(const Element&, Offset) const override { return true; }  // presses on the card stay there
};

}  // namespace

WidgetPtr AlertDialog::build(BuildContext& context) const {
  const Theme& t = context.theme();
  // Copies the theme's style so that changing the colour here leaves the theme alone.
  TextStyle contentStyle = t.text.bodyMedium;
  contentStyle.color = t.colors.onSurfaceVariant;
  Widgets parts{make<Text>(title, t.text.headlineSmall), make<Text>(content, contentStyle)};
  parts.insert(parts.end(), actions.begin(), actions.end());
  return make<DialogSurface>(std::move(parts), actions.size());
}

void showDialog(BuildContext& context, WidgetPtr dialog, std::function<void(bool)> onClosed) {
  context.app().showDialog(std::move(dialog), std::move(onClosed));
}

void closeDialog(BuildContext& context, bool result) { context.app().closeDialog(result); }

Size ModalBarrier::layout(Element& e, const Constraints& c) const {
  Size own{c.maxWidth, c.maxHeight};
  if (e.childCount()) {
    // Leaves at least 40 at either side and 24 above and below. In a window 1000 wide the dialog
    // may use 920; a card of 560 then starts at 220.
    Size s = e.layoutChild(0, {0, std::max(0.0, own.width - 80), 0, std::max(0.0, own.height - 48)});
    e.child(0).offset = {(own.width - s.width) / 2, (own.height - s.height) / 2};
  }
  return own;
}

void ModalBarrier::paint(const Element& e, Canvas& canvas) const {
  canvas.fillRect(e.rect, withAlpha(0xFF000000, 0.54));
}

// A press on the dialog itself is declined and left to others. One outside closes the dialog with
// the result false.
bool ModalBarrier::tap(Element& e, Offset p) const {
  if (e.childCount() && e.child(0).rect.contains(p)) return false;
  e.app().closeDialog(false);
  return true;
}

// --- Focus rings ------------------------------------------------------------

Color backdropColor(const Element& e) {
  const Theme& t = e.theme();
  // Starts at the parent, so an element's own fill does not count. The nearest ancestor known to
  // paint a background wins, and a Box without a colour is looked through.
  for (const Element* p = e.parent(); p; p = p->parent()) {
    if (p->widgetAs<Card>()) return t.card.color;
    if (p->widgetAs<DialogSurface>()) return t.colors.surfaceContainerHigh;
    if (auto* box = p->widgetAs<Box>(); box && box->style.color) return *box->style.color;
    if (p->widgetAs<AppBar>()) return t.appBar.background;
    if (p->widgetAs<Page>()) return t.scaffoldBackground;
  }
  return t.scaffoldBackground;
}

Color focusRingColor(const Theme& theme, Color inside, Color outside) {
  // A ring has to stand out from both neighbours, so a colour passes only if it reaches the
  // minimum contrast against each.
  auto fits = [&](Color c) {
    return contrastRatio(c, inside) >= kMinRingContrast && contrastRatio(c, outside) >= kMinRingContrast;
  };
  if (fits(theme.colors.primary)) return theme.colors.primary;
  Color dark = theme.appBar.foreground;
  // Starts from the darker of the two theme colours, which leaves fewer steps to a passing
  // contrast on light surfaces.
  if (luminance(theme.colors.onSurface) < luminance(dark)) dark = theme.colors.onSurface;
  // Tries 21 mixes, with black's share rising by 0.05, and takes the first that passes, so the
  // ring stays as close to the theme's colour as it can.
  for (int step = 0; step <= 20; ++step) {
    Color c = mix(dark, 0xFF000000, step / 20.0);
    if (fits(c)) return c;
  }
  // Dark colours around: white, else the darkest there is.
  return fits(0xFFFFFFFF) ? 0xFFFFFFFF : 0xFF000000;
}

}  // namespace quorvel::tk
