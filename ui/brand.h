// The application root, the brand theme and the two brand marks.
#pragma once

#include "toolkit/widgets.h"

namespace quorvel::ui {

// Brand colours (ARGB).
namespace brand {
inline constexpr tk::Color seed = 0xFF1769D2;
inline constexpr tk::Color primary = 0xFF1769D2;
inline constexpr tk::Color onPrimary = 0xFFFFFFFF;
inline constexpr tk::Color secondary = 0xFF0095FF;
inline constexpr tk::Color error = 0xFFE53935;
inline constexpr tk::Color body = 0xFF26364B;
inline constexpr tk::Color heading = 0xFF102F61;
inline constexpr tk::Color page = 0xFFF4F7FC;
inline constexpr tk::Color outline = 0xFFDCE5F1;
inline constexpr tk::Color label = 0xFF64748B;
inline constexpr tk::Color surface = 0xFFFFFFFF;
}  // namespace brand

// The page's one column and its spacing, shared by the screen and its panels
// so that every block lines up with the others.
namespace layout {
inline constexpr double kColumnWidth = 560;  // at most, centred
inline constexpr double kPadding = 24;       // around the column's content
inline constexpr double kGap = 16;           // between the blocks of the column
inline constexpr double kGridGap = 8;        // between cards side by side (and their lines)
}  // namespace layout

class QuorvelBrand {
 public:
  QuorvelBrand() = delete;
  // Built anew at every call; always the same theme.
  static tk::Theme theme();
};

// The square logo, edge × edge logical pixels.
class QuorvelLogo final : public tk::StatelessWidget {
 public:
  static constexpr const char* kAsset = "assets/brand/quorvel-logo.png";
  static constexpr const char* kLabel = "quorvel — tarcza z czerwonym dzwonkiem";
  explicit QuorvelLogo(double edge) : edge(edge) {}
  double edge;
  tk::WidgetPtr build(tk::BuildContext& context) const override;
};

// Logo 32, a gap of 8, "quorvel" and a red ".".
class QuorvelWordmark final : public tk::StatelessWidget {
 public:
  tk::WidgetPtr build(tk::BuildContext& context) const override;
};

// The root: title "quorvel", the brand theme, home screen RegistrationPage.
class QuorvelApp final : public tk::StatelessWidget {
 public:
  static constexpr const char* kTitle = "quorvel";
  tk::WidgetPtr build(tk::BuildContext& context) const override;
};

}  // namespace quorvel::ui
