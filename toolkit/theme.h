// The theme every widget draws with: a colour scheme, text styles and the
// look of the components the screens use.
#pragma once

#include <optional>
#include <string>

#include "toolkit/geometry.h"

namespace quorvel::tk {

// A text style whose unset fields come from the enclosing default.
struct TextStyle {
  std::optional<double> size;
  std::optional<int> weight;      // 100..900
  std::optional<Color> color;
  std::optional<double> height;   // line height as a multiple of the size

  // Fields of `over` replace those of this style.
  TextStyle merge(const TextStyle& over) const {
    TextStyle r = *this;
    if (over.size) r.size = over.size;
    if (over.weight) r.weight = over.weight;
    if (over.color) r.color = over.color;
    if (over.height) r.height = over.height;
    return r;
  }
};

// A style with every field decided, as layout and painting need it.
struct ResolvedStyle {
  std::string family;
  double size = 14;
  int weight = 400;
  Color color = 0xFF000000;
  double height = 0;  // 0: the font's own line spacing
  friend bool operator==(const ResolvedStyle&, const ResolvedStyle&) = default;
};

// The colour roles of a light Material colour scheme.
struct ColorScheme {
  Color primary, onPrimary, primaryContainer, onPrimaryContainer;
  Color secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  Color tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  Color error, onError, errorContainer, onErrorContainer;
  Color surface, onSurface, surfaceVariant, onSurfaceVariant;
  Color surfaceDim, surfaceBright, surfaceContainerLowest, surfaceContainerLow;
  Color surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
  Color outline, outlineVariant, shadow, scrim;
  Color inverseSurface, inverseOnSurface, inversePrimary, surfaceTint;
};

// The light scheme of the tonal-spot seed algorithm for the seeds the
// application uses (toolkit/tools/seed_scheme.mjs prints the table for a
// seed). Nothing for any other seed.
std::optional<ColorScheme> lightSchemeFromSeed(Color seed);

struct TextTheme {
  TextStyle displayLarge, displayMedium, displaySmall;
  TextStyle headlineLarge, headlineMedium, headlineSmall;
  TextStyle titleLarge, titleMedium, titleSmall;
  TextStyle bodyLarge, bodyMedium, bodySmall;
  TextStyle labelLarge, labelMedium, labelSmall;

  // The 2021 Material type scale (sizes, weights, line heights; no colours).
  static TextTheme material2021();
  // Colours every display and headline style, and every title, body and label style.
  TextTheme apply(Color bodyColor, Color displayColor) const;
};

struct AppBarTheme {
  Color background, foreground;
  double elevation = 0;
  bool surfaceTint = false;  // tint when content scrolls under it
  double height = 64;
};

struct InputTheme {
  Color fill, labelColor, hintColor;
  double radius = 4;
  Color border;
  double borderWidth = 1;
  Color focusedBorder;
  double focusedBorderWidth = 2;
};

struct ButtonTheme {
  double radius = 20;
  double minWidth = 64, minHeight = 40;
  std::optional<Color> border;  // outlined buttons
  double borderWidth = 1;
};

struct CardTheme {
  Color color;
  double elevation = 1;
  double radius = 12;
  std::optional<Color> border;
  double borderWidth = 1;
  // Space around the card inside its place. None by default: a card's edges
  // are where it is laid out, in line with the blocks above and below it,
  // and the gaps between blocks come from the layout alone.
  double margin = 0;
};

struct Theme {
  std::string fontFamily = "Roboto";
  ColorScheme colors{};
  TextTheme text = TextTheme::material2021();
  Color scaffoldBackground = 0xFFFFFFFF;
  AppBarTheme appBar{};
  InputTheme input{};
  ButtonTheme filledButton{};
  ButtonTheme outlinedButton{};
  ButtonTheme textButton{};
  CardTheme card{};

  // The toolkit's Material 3 defaults for a colour scheme.
  static Theme material3(const ColorScheme& colors, std::string fontFamily);

  // The default text style (body medium in the on-surface colour) with `style` over it.
  ResolvedStyle resolve(const TextStyle& style) const;
};

}  // namespace quorvel::tk
