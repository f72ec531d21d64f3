// What painting needs from a platform. Coordinates are logical pixels in the
// view; the renderer scales them by the window's DPI.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/geometry.h"
#include "toolkit/theme.h"

namespace quorvel::tk {

class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void fillRect(const Rect& r, Color c) = 0;
  virtual void fillRoundRect(const Rect& r, double radius, Color c) = 0;
  // The stroke lies inside `r`.
  virtual void strokeRoundRect(const Rect& r, double radius, double width, Color c) = 0;
  // One line of text whose baseline is at `baseline`, starting at `x`.
  virtual void drawText(std::string_view text, const ResolvedStyle& style, double x, double baseline) = 0;
  // A glyph of the icon font, centred in `box`.
  virtual void drawIcon(char32_t codePoint, double size, Color c, const Rect& box) = 0;
  virtual void drawImage(const std::string& asset, const Rect& r) = 0;
  // Angles in degrees, clockwise from 3 o'clock; round caps.
  virtual void drawArc(const Rect& r, double startDeg, double sweepDeg, double width, Color c) = 0;
  virtual void pushClip(const Rect& r) = 0;
  virtual void popClip() = 0;
};

}  // namespace quorvel::tk
