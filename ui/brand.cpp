/*
 * Builds the brand theme and the widgets that use it. The theme starts from a seed-generated
 * scheme and is overridden with brand colours, so the application root, the logo and the wordmark
 * share one palette. The root creates the theme on each build and passes it down with the home
 * page.
 */
#include "ui/brand.h"
#include "ui/registration_page.h"

namespace quorvel::ui {

using namespace tk;

Theme QuorvelBrand::theme() {
  ColorScheme colors = *lightSchemeFromSeed(brand::seed);
  // Overrides come after generation, so roles not assigned here, such as primaryContainer, keep
  // their seed-derived value.
  colors.primary = brand::primary;
  colors.onPrimary = brand::onPrimary;
  colors.secondary = brand::secondary;
  colors.error = brand::error;
  colors.surface = brand::surface;
  colors.onSurface = brand::body;
  colors.outline = brand::outline;

  Theme t = Theme::material3(colors, "DM Sans");
  // Only colours change: body text takes the first argument, display and headline styles the
  // second.
  t.text = TextTheme::material2021().apply(brand::body, brand::heading);
  t.scaffoldBackground = brand::page;
  t.appBar.background = brand::surface;
  t.appBar.foreground = brand::heading;
  t.appBar.elevation = 0;
  t.appBar.surfaceTint = false;

  t.input.fill = brand::surface;
  t.input.labelColor = brand::label;
  t.input.radius = 12;
  t.input.border = brand::outline;
  t.input.borderWidth = 1;
  t.input.focusedBorder = brand::primary;
  t.input.focusedBorderWidth = 2;

  t.filledButton.radius = 12;

  t.outlinedButton.minWidth = 0;
  t.outlinedButton.minHeight = 52;
  t.outlinedButton.radius = 12;
  t.outlinedButton.border = brand::outline;
  t.outlinedButton.borderWidth = 1;

  t.card.color = brand::surface;
  t.card.elevation = 0;
  t.card.radius = 16;
  t.card.border = brand::outline;
  t.card.borderWidth = 1;
  return t;
}

WidgetPtr QuorvelLogo::build(BuildContext&) const { return make<Image>(kAsset, edge, edge, kLabel); }

WidgetPtr QuorvelWordmark::build(BuildContext&) const {
  TextStyle word{25, 800, brand::heading, std::nullopt};
  TextStyle stop{25, 800, brand::error, std::nullopt};
  // Row spacing is 0 because the gap of 8 belongs between logo and word only; the stop must touch
  // the word.
  return make<Row>(Widgets{make<QuorvelLogo>(32), make<SizedBox>(8, std::nullopt), make<Text>("quorvel", word),
                           make<Text>(".", stop)},
                   0, CrossAxis::center, MainSize::min);
}


WidgetPtr QuorvelApp::build(BuildContext&) const {
  return make<Application>(kTitle, QuorvelBrand::theme(), make<RegistrationPage>());
}

}  // namespace quorvel::ui
