// The widgets the application's screens are built from.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "toolkit/framework.h"

namespace quorvel::tk {

// Code points of the icon font (Material Icons) that the screens use.
namespace icons {
inline constexpr char32_t minimize = 0xE931;
inline constexpr char32_t documentScanner = 0xE5FA;
inline constexpr char32_t qrCodeScanner = 0xF206;
inline constexpr char32_t sync = 0xE627;
inline constexpr char32_t desktopWindows = 0xE30C;
inline constexpr char32_t batteryChargingFull = 0xE1A3;
inline constexpr char32_t apps = 0xE5C3;
inline constexpr char32_t notificationsActive = 0xE7F7;
inline constexpr char32_t history = 0xE889;
inline constexpr char32_t errorOutline = 0xE001;
inline constexpr char32_t warningAmber = 0xF083;
inline constexpr char32_t infoOutline = 0xE88F;
inline constexpr char32_t expandMore = 0xE5CF;
inline constexpr char32_t expandLess = 0xE5CE;
}  // namespace icons

// The application root: title, theme, home screen, and the dialogs over it.
class Application final : public RenderWidget, public ThemeHolder {
 public:
  Application(std::string title, Theme theme, WidgetPtr home)
      : title(std::move(title)), theme(std::move(theme)), home(std::move(home)) {}
  std::string title;
  Theme theme;
  WidgetPtr home;

  const Theme& heldTheme() const override { return theme; }
  Widgets children(const Element& e) const override;
  Size layout(Element& e, const Constraints& c) const override;
  void mount(Element& e) const override;
  void unmount(Element& e) const override;
};

enum class TextAlign { start, center, end };

class Text final : public RenderWidget {
 public:
  explicit Text(std::string text, TextStyle style = {}, TextAlign align = TextAlign::start)
      : text(std::move(text)), style(style), align(align) {}
  std::string text;
  TextStyle style;
  TextAlign align;

  Size layout(Element& e, const Constraints& c) const override;
  void paint(const Element& e, Canvas& canvas) const override;
  // The style after the theme's default text style, as laid out.
  static ResolvedStyle resolvedStyle(const Element& e);
};

// A glyph of the icon font. Without a colour: the app bar's foreground
// inside an app bar, else the on-surface-variant colour.
class Icon final : public RenderWidget {
 public:
  explicit Icon(char32_t codePoint, double size = 24, std::optional<Color> color = std::nullopt)
      : codePoint(codePoint), size(size), color(color) {}
  char32_t codePoint;
  double size;
  std::optional<Color> color;

  Size layout(Element& e, const Constraints& c) const override;
  void paint(const Element& e, Canvas& canvas) const override;
  Color resolvedColor(const Element& e) const;
};

// A PNG asset drawn at a fixed size; `semanticLabel` is what screen readers say.
class Image final : public RenderWidget {
 public:
  Image(std::string asset, double width, double height, std::string semanticLabel = {})
      : asset(std::move(asset)), width(width), height(height), semanticLabel(std::move(semanticLabel)) {}
  std::string asset;
  double width, height;
  std::string semanticLabel;

  Size layout(Element& e, const Constraints& c) const override;
  void paint(const Element& e, Canvas& canvas) const override;
};

// A fixed width and/or height (a gap when it has no child).
class SizedBox final : public RenderWidget {
 public:
  SizedBox(std::optional<double> width, std::optional<double> height, WidgetPtr child = nullptr)
      : width(width), height(height), child(std::move(child)) {}
  std::optional<double> width, height;
  WidgetPtr child;
  Widgets children(const Element&) const override { return {child}; }
  Size layout(Element& e, const Constraints& c) const override;
};
inline WidgetPtr gap(double extent) { return make<SizedBox>(extent, extent); }

class Padding final : public RenderWidget {
 public:
  Padding(EdgeInsets insets, WidgetPtr child) : insets(insets), child(std::move(child)) {}
  EdgeInsets insets;
  WidgetPtr child;
  Widgets children(const Element&) const override { return {child}; }
  Size layout(Element& e, const Constraints& c) const override;
};

// Centres its child, loosely constrained, in the space it is given.
class Center final : public RenderWidget {
 public:
  explicit Center(WidgetPtr child) : child(std::move(child)) {}
  WidgetPtr child;
  Widgets children(const Element&) const override { return {child}; }
  Size layout(Element& e, const Constraints& c) const override;
};

// Gives its child the full width up to `maxWidth`, centred horizontally.
class MaxWidth final : public RenderWidget {
 public:
  MaxWidth(double maxWidth, WidgetPtr child) : maxWidth(maxWidth), child(std::move(child)) {}
  double maxWidth;
  WidgetPtr child;
  Widgets children(const Element&) const override { return {child}; }
  Size layout(Element& e, const Constraints& c) const override;
};

enum class CrossAxis { start, center, end, stretch };

class Column final : public RenderWidget {
 public:
  explicit Column(Widgets children, double spacing = 0, CrossAxis cross = CrossAxis::start)
      : items(std::move(children)), spacing(spacing), cross(cross) {}
  Widgets items;
  double spacing;
  CrossAxis cross;
  Widgets children(const Element&) const override { return items; }
  Size layout(Element& e, const Constraints& c) const override;
};

// Takes a share of the width left in a row.
class Expanded final : public RenderWidget {
 public:
  explicit Expanded(WidgetPtr child, int flex = 1) : child(std::move(child)), flex(flex) {}
  WidgetPtr child;
  int flex;
  Widgets children(const Element&) const override { return {child}; }
};

enum class MainSize { min, max };

class Row final : public RenderWidget {
 public:
  explicit Row(Widgets children, double spacing = 0, CrossAxis cross = CrossAxis::center,
               MainSize main = MainSize::max)
      : items(std::move(children)), spacing(spacing), cross(cross), main(main) {}
  Widgets items;
  double spacing;
  CrossAxis cross;
  MainSize main;
  Widgets children(const Element&) const override { return items; }
  Size layout(Element& e, const Constraints& c) const override;
};

// Two halves of equal width side by side.
WidgetPtr halves(WidgetPtr left, WidgetPtr right, double spacing, CrossAxis cross = CrossAxis::start);

// Left to right, onto further lines when a line is full.
class Wrap final : public RenderWidget {
 public:
  Wrap(Widgets children, double spacing, double runSpacing)
      : items(std::move(children)), spacing(spacing), runSpacing(runSpacing) {}
  Widgets items;
  double spacing, runSpacing;
  Widgets children(const Element&) const override { return items; }
  Size layout(Element& e, const Constraints& c) const override;
};

// Builds its child from the constraints it is given.
class LayoutBuilder final : public RenderWidget {
 public:
  using Builder = std::function<WidgetPtr(BuildContext&, const Constraints&)>;
  explicit LayoutBuilder(Builder builder) : builder(std::move(builder)) {}
  Builder builder;
  bool buildsAtLayout() const override { return true; }
  Size layout(Element& e, const Constraints& c) const override;
};

// Vertical scrolling of a child as wide as the view.
class ScrollView final : public RenderWidget {
 public:
  explicit ScrollView(WidgetPtr child) : child(std::move(child)) {}
  WidgetPtr child;
  Widgets children(const Element&) const override { return {child}; }
  Size layout(Element& e, const Constraints& c) const override;
  void mount(Element& e) const override;
  bool clips() const override { return true; }

  static double offset(const Element& e);
  static double maxOffset(const Element& e);
  // Moves the content (clamped at layout); positive moves it up.
  static void scrollBy(Element& e, double dy);
  // Scrolls the nearest scroll view above `target` so it shows whole (as far as it fits).
  static void reveal(Element& target);
  // The innermost scroll view whose visible part holds `p`.
  static Element* at(const App& app, Offset p);
};

// The app bar: a title and, at its end, action widgets.
class AppBar final : public RenderWidget {
 public:
  AppBar(WidgetPtr title, Widgets actions) : title(std::move(title)), actions(std::move(actions)) {}
  WidgetPtr title;
  Widgets actions;
  Widgets children(const Element&) const override;
  Size layout(Element& e, const Constraints& c) const override;
  void paint(const Element& e, Canvas& canvas) const override;
};

// A screen: the app bar over a body, on the page background.
class Page final : public RenderWidget {
 public:
  Page(WidgetPtr appBar, WidgetPtr body) : appBar(std::move(appBar)), body(std::move(body)) {}
  WidgetPtr appBar, body;
  Widgets children(const Element&) const override { return {appBar, body}; }
  Size layout(Element& e, const Constraints& c) const override;
  void paint(const Element& e, Canvas& canvas) const override;
};

struct BoxStyle {
  std::optional<Color> color;
  std::optional<Color> border;
  double borderWidth = 1;
  double radius = 0;
  EdgeInsets padding{};
};

// A decorated box. A live region's text is announced when it changes.
class Box final : public RenderWidget {
 public:
  Box(BoxStyle style, WidgetPtr child, bool liveRegion = false)
      : style(style), child(std::move(child)), liveRegion(liveRegion) {}
  BoxStyle style;
  WidgetPtr child;
  bool liveRegion;
  Widgets children(const Element&) const override { return {child}; }
  Size layout(Element& e, const Constraints& c) const override;
  void paint(const Element& e, Canvas& canvas) const override;
  void paintOver(const Element& e, Canvas& canvas) const override;
};

// A card in the theme's look (colour, border, radius, margin).
class Card final : public RenderWidget {
 public:
  explicit Card(WidgetPtr child) : child(std::move(child)) {}
  WidgetPtr child;
  Widgets children(const Element&) const override { return {child}; }
  Size layout(Element& e, const Constraints& c) const override;
  void paint(const Element& e, Canvas& canvas) const override;
  void paintOver(const Element& e, Canvas& canvas) const override;
};

// The colour painted behind `e`: the nearest card, dialog, filled box, app
// bar or page above it.
Color backdropColor(const Element& e);

// A focus ring colour with a contrast of at least 3:1 against both the
// control's own colour (`inside`) and what surrounds it (`outside`): the
// primary colour when it has it, else the darkest text colours, darkened
// further as far as needed.
Color focusRingColor(const Theme& theme, Color inside, Color outside);
inline constexpr double kFocusRingWidth = 2;
inline constexpr double kMinRingContrast = 3;

enum class ButtonVariant { filled, outlined, text, icon };

// A button; without an action it is disabled and ignores presses. The
// Win32 renderer shows each as a native (owner-drawn) button.
class Button : public RenderWidget {
 public:
  Button(ButtonVariant variant, std::string label, std::function<void()> onPressed, char32_t icon,
         std::string tooltip)
      : variant(variant), label(std::move(label)), onPressed(std::move(onPressed)), icon(icon),
        tooltip(std::move(tooltip)) {}
  ButtonVariant variant;
  std::string label;
  std::function<void()> onPressed;
  char32_t icon;  // 0: none
  std::string tooltip;
  std::optional<Color> color;  // icon buttons: the icon's colour

  bool enabled() const { return static_cast<bool>(onPressed); }
  Size layout(Element& e, const Constraints& c) const override;
  void paint(const Element& e, Canvas& canvas) const override;
  bool tappable(const Element&, Offset) const override { return true; }
  bool tap(Element& e, Offset p) const override;
  bool focusable(const Element&) const override { return enabled(); }
  bool keyPress(Element& e, Key k) const override;
  // Runs the action when enabled (a press or a click of the native button).
  static bool activate(Element& e);
  // The ring shown while it has the keyboard focus.
  Color focusRing(const Element& e) const;
  double radius(const Element& e) const;
  struct Colors {
    std::optional<Color> fill, border;
    Color foreground;
  };
  Colors colors(const Element& e) const;
};

class FilledButton final : public Button {
 public:
  FilledButton(std::string label, std::function<void()> onPressed, char32_t icon = 0)
      : Button(ButtonVariant::filled, std::move(label), std::move(onPressed), icon, {}) {}
};
class OutlinedButton final : public Button {
 public:
  OutlinedButton(std::string label, std::function<void()> onPressed, char32_t icon = 0)
      : Button(ButtonVariant::outlined, std::move(label), std::move(onPressed), icon, {}) {}
};
class TextButton final : public Button {
 public:
  TextButton(std::string label, std::function<void()> onPressed, char32_t icon = 0)
      : Button(ButtonVariant::text, std::move(label), std::move(onPressed), icon, {}) {}
};
class IconButton final : public Button {
 public:
  IconButton(char32_t icon, std::function<void()> onPressed, std::string tooltip)
      : Button(ButtonVariant::icon, {}, std::move(onPressed), icon, std::move(tooltip)) {}
};

// The text of a text field, shared between the field and the screen that
// sets or clears it.
class TextEditingController {
 public:
  const std::string& text() const { return text_; }
  void setText(std::string text);
  void clear() { setText({}); }
  [[nodiscard]] Subscription listen(std::function<void()> listener);

 private:
  std::string text_;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> listeners_;
  std::uint64_t next_ = 1;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

struct TextFieldOptions {
  std::shared_ptr<TextEditingController> controller;  // none: the field keeps its own
  std::string label;
  std::string hint;
  bool enabled = true;
  bool upperCase = false;  // capital letters suggested to the keyboard
  std::function<void(const std::string&)> onChanged;
  std::function<void(const std::string&)> onSubmitted;  // Enter
};

// A single-line text field. Its text and focus stay with its element
// across rebuilds. The Win32 renderer shows a native edit control in it.
class TextField final : public RenderWidget {
 public:
  explicit TextField(TextFieldOptions options) : options(std::move(options)) {}
  TextFieldOptions options;

  Size layout(Element& e, const Constraints& c) const override;
  void paint(const Element& e, Canvas& canvas) const override;
  void mount(Element& e) const override;
  void update(Element& e, const RenderWidget& old) const override;
  void unmount(Element& e) const override;
  bool tappable(const Element&, Offset) const override { return true; }
  bool tap(Element& e, Offset p) const override;
  bool focusable(const Element&) const override { return options.enabled; }
  bool keyPress(Element& e, Key k) const override;

  static TextEditingController& controller(const Element& e);
  static bool focused(const Element& e);
  // The person changed the text (typed, pasted): ignored when disabled.
  static void edit(Element& e, const std::string& text);
  // Enter: ignored when disabled.
  static void submit(Element& e);
  // Where the typed text sits, in view coordinates.
  static Rect textRect(const Element& e);
};

// An indeterminate progress bar, 4 high and as wide as it may be.
class LinearProgress final : public RenderWidget {
 public:
  LinearProgress() = default;
  Size layout(Element& e, const Constraints& c) const override;
  void paint(const Element& e, Canvas& canvas) const override;
  bool animated() const override { return true; }
};

// A determinate ring filled to `value` (0..1) with a child in its centre.
class Ring final : public RenderWidget {
 public:
  Ring(double value, WidgetPtr child, double diameter = 44, double stroke = 5,
       std::optional<Color> track = std::nullopt, std::optional<Color> color = std::nullopt)
      : value(value), child(std::move(child)), diameter(diameter), stroke(stroke), track(track), color(color) {}
  double value;
  WidgetPtr child;
  double diameter, stroke;
  std::optional<Color> track, color;
  Widgets children(const Element&) const override { return {child}; }
  Size layout(Element& e, const Constraints& c) const override;
  void paint(const Element& e, Canvas& canvas) const override;
};

// A list row: optional leading widget (an icon), title and subtitle.
class ListRow final : public RenderWidget {
 public:
  ListRow(WidgetPtr leading, WidgetPtr title, WidgetPtr subtitle)
      : leading(std::move(leading)), title(std::move(title)), subtitle(std::move(subtitle)) {}
  WidgetPtr leading, title, subtitle;
  Widgets children(const Element&) const override { return {leading, title, subtitle}; }
  Size layout(Element& e, const Constraints& c) const override;
};

// A row that opens to show children below it; closed when first shown, and
// its open state stays with its element across rebuilds. The text of a
// field inside it that has no controller of its own is kept while it is
// closed (by the field's key), so it is there again when the tile reopens.
// Its header takes the keyboard focus; the Win32 renderer shows it as a
// native (owner-drawn) button.
class ExpansionTile final : public RenderWidget {
 public:
  ExpansionTile(WidgetPtr leading, WidgetPtr title, WidgetPtr subtitle, Widgets children)
      : leading(std::move(leading)), title(std::move(title)), subtitle(std::move(subtitle)),
        items(std::move(children)) {}
  WidgetPtr leading, title, subtitle;
  Widgets items;

  Widgets children(const Element& e) const override;
  Size layout(Element& e, const Constraints& c) const override;
  void paint(const Element& e, Canvas& canvas) const override;
  void mount(Element& e) const override;
  bool tappable(const Element& e, Offset p) const override;
  bool tap(Element& e, Offset p) const override;
  bool focusable(const Element&) const override { return true; }
  bool keyPress(Element& e, Key k) const override;

  static bool isOpen(const Element& e);
  static void toggle(Element& e);
  static Rect headerRect(const Element& e);
};

// A dialog's card: title, content and the action buttons at its end.
class AlertDialog final : public StatelessWidget {
 public:
  AlertDialog(std::string title, std::string content, Widgets actions)
      : title(std::move(title)), content(std::move(content)), actions(std::move(actions)) {}
  std::string title, content;
  Widgets actions;
  WidgetPtr build(BuildContext& context) const override;
};

// Shows `dialog` modally over the screen; `onClosed` gets true or false
// (false also when it is dismissed: Escape, a press beside it).
void showDialog(BuildContext& context, WidgetPtr dialog, std::function<void(bool)> onClosed);
void closeDialog(BuildContext& context, bool result);

// The scrim over the screen behind a dialog (made by Application).
class ModalBarrier final : public RenderWidget {
 public:
  explicit ModalBarrier(WidgetPtr child) : child(std::move(child)) {}
  WidgetPtr child;
  Widgets children(const Element&) const override { return {child}; }
  Size layout(Element& e, const Constraints& c) const override;
  void paint(const Element& e, Canvas& canvas) const override;
  bool tappable(const Element&, Offset) const override { return true; }
  bool tap(Element& e, Offset p) const override;
};

}  // namespace quorvel::tk
