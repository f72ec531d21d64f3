/*
 * Builds the theme's values and turns partial text styles into complete ones. A colour scheme is
 * looked up by seed, material3 combines it with the type scale and component looks, and resolve
 * later lays a widget's style over body medium. The functions return new values and change no
 * shared state.
 */
#include "toolkit/theme.h"

namespace quorvel::tk {

// Matches the seed exactly, alpha included, and computes nothing: a new seed needs its own case
// here. Callers must check the result before they dereference it.
std::optional<ColorScheme> lightSchemeFromSeed(Color seed) {
  ColorScheme s{};
  switch (seed) {
    case 0xFF1769D2:
      s.primary = 0xFF435E91;
      s.onPrimary = 0xFFFFFFFF;
      s.primaryContainer = 0xFFD7E2FF;
      s.onPrimaryContainer = 0xFF2A4678;
      s.secondary = 0xFF565E71;
      s.onSecondary = 0xFFFFFFFF;
      s.secondaryContainer = 0xFFDAE2F9;
      s.onSecondaryContainer = 0xFF3F4759;
      s.tertiary = 0xFF705574;
      s.onTertiary = 0xFFFFFFFF;
      s.tertiaryContainer = 0xFFFBD7FC;
      s.onTertiaryContainer = 0xFF573E5B;
      s.error = 0xFFBA1A1A;
      s.onError = 0xFFFFFFFF;
      s.errorContainer = 0xFFFFDAD6;
      s.onErrorContainer = 0xFF93000A;
      s.surface = 0xFFF9F9FF;
      s.onSurface = 0xFF1A1B20;
      s.surfaceVariant = 0xFFE0E2EC;
      s.onSurfaceVariant = 0xFF44474E;
      s.surfaceDim = 0xFFD9D9E0;
      s.surfaceBright = 0xFFF9F9FF;
      s.surfaceContainerLowest = 0xFFFFFFFF;
      s.surfaceContainerLow = 0xFFF3F3FA;
      s.surfaceContainer = 0xFFEDEDF4;
      s.surfaceContainerHigh = 0xFFE8E7EE;
      s.surfaceContainerHighest = 0xFFE2E2E9;
      s.outline = 0xFF74777F;
      s.outlineVariant = 0xFFC4C6D0;
      s.shadow = 0xFF000000;
      s.scrim = 0xFF000000;
      s.inverseSurface = 0xFF2E3036;
      s.inverseOnSurface = 0xFFF0F0F7;
      s.inversePrimary = 0xFFACC7FF;
      s.surfaceTint = 0xFF435E91;
      return s;
    default:
      return std::nullopt;
  }
}

TextTheme TextTheme::material2021() {
  // Line heights are given in pixels but stored as a multiple of the size, so 16 with 24 becomes
  // 1.5. The colour stays unset until apply fills it.
  auto st = [](double size, int weight, double lineHeight) {
    return TextStyle{size, weight, std::nullopt, lineHeight / size};
  };
  TextTheme t;
  t.displayLarge = st(57, 400, 64);
  t.displayMedium = st(45, 400, 52);
  t.displaySmall = st(36, 400, 44);
  t.headlineLarge = st(32, 400, 40);
  t.headlineMedium = st(28, 400, 36);
  t.headlineSmall = st(24, 400, 32);
  t.titleLarge = st(22, 400, 28);
  t.titleMedium = st(16, 500, 24);
  t.titleSmall = st(14, 500, 20);
  t.bodyLarge = st(16, 400, 24);
  t.bodyMedium = st(14, 400, 20);
  t.bodySmall = st(12, 400, 16);
  t.labelLarge = st(14, 500, 20);
  t.labelMedium = st(12, 500, 16);
  t.labelSmall = st(11, 500, 16);
  return t;
}

// Works on a copy, so the scale it is called on keeps its own colours. A style added to TextTheme
// must be added to one of these two lists, or it stays uncoloured.
TextTheme TextTheme::apply(Color body, Color display) const {
  TextTheme t = *this;
  for (TextStyle* s : {&t.displayLarge, &t.displayMedium, &t.displaySmall, &t.headlineLarge,
                       &t.headlineMedium, &t.headlineSmall})
    s->color = display;
  for (TextStyle* s : {&t.titleLarge, &t.titleMedium, &t.titleSmall, &t.bodyLarge, &t.bodyMedium,
                       &t.bodySmall, &t.labelLarge, &t.labelMedium, &t.labelSmall})
    s->color = body;
  return t;
}

// The component structs are filled by position, so reordering their fields in the header would
// silently change what these numbers mean.
Theme Theme::material3(const ColorScheme& c, std::string fontFamily) {
  Theme t;
  t.fontFamily = std::move(fontFamily);
  t.colors = c;
  t.text = TextTheme::material2021().apply(c.onSurface, c.onSurface);
  t.scaffoldBackground = c.surface;
  t.appBar = AppBarTheme{c.surface, c.onSurface, 0, true, 64};
  t.input = InputTheme{withAlpha(c.surfaceContainerHighest, 1.0), c.onSurfaceVariant,
                       c.onSurfaceVariant, 4, c.outline, 1, c.primary, 2};
  t.filledButton = ButtonTheme{20, 64, 40, std::nullopt, 1};
  t.outlinedButton = ButtonTheme{20, 64, 40, c.outline, 1};
  t.textButton = ButtonTheme{20, 64, 40, std::nullopt, 1};
  t.card = CardTheme{c.surfaceContainerLow, 1, 12, std::nullopt, 1, 0};
  return t;
}

// Unset fields come from body medium, not from the style's own size. A style with just size 12
// keeps the multiple 20/14 and gets lines about 17.14 high. The value_or fallbacks matter when
// body medium leaves a field unset too.
ResolvedStyle Theme::resolve(const TextStyle& style) const {
  TextStyle m = text.bodyMedium.merge(style);
  ResolvedStyle r;
  r.family = fontFamily;
  r.size = m.size.value_or(14);
  r.weight = m.weight.value_or(400);
  r.color = m.color.value_or(colors.onSurface);
  r.height = m.height.value_or(0);
  return r;
}

}  // namespace quorvel::tk
