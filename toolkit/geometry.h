// Colours and logical-pixel geometry of the widget toolkit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quorvel::tk {

// 0xAARRGGBB.
using Color = std::uint32_t;

// Replaces the alpha and keeps the colour bits. `opacity` must be from 0 to 1; adding 0.5 rounds
// to nearest, so 0.5 gives 127.5 + 0.5 = 128, or 0x80.
inline constexpr Color withAlpha(Color c, double opacity) {
  auto a = static_cast<std::uint32_t>(opacity * 255.0 + 0.5);
  return (a << 24) | (c & 0x00FFFFFFu);
}

// Relative luminance of an opaque colour (sRGB), 0 for black to 1 for white.
double luminance(Color c);
// The contrast ratio of two opaque colours, from 1 to 21.
double contrastRatio(Color a, Color b);
// `c` moved toward `to` by `t` (0: c, 1: to); the alpha is c's.
Color mix(Color c, Color to, double t);

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Offset {
  double x = 0, y = 0;
  friend Offset operator+(Offset a, Offset b) { return {a.x + b.x, a.y + b.y}; }
  friend Offset operator-(Offset a, Offset b) { return {a.x - b.x, a.y - b.y}; }
  friend bool operator==(Offset, Offset) = default;
};

struct Size {
  double width = 0, height = 0;
  friend bool operator==(Size, Size) = default;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  Offset center() const { return {x + width / 2, y + height / 2}; }
  // The right and bottom edges are outside, so a point on the edge shared by two adjacent
  // rectangles belongs to one of them, and an empty rectangle contains nothing.
  bool contains(Offset p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }
  bool empty() const { return width <= 0 || height <= 0; }
  // Without overlap the size is clamped to zero instead of going negative: spans 0 to 10 and 20 to
  // 30 give x 20 and width 0.
  Rect intersect(const Rect& o) const {
    double l = std::max(x, o.x), t = std::max(y, o.y);
    double r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    return {l, t, std::max(0.0, r - l), std::max(0.0, b - t)};
  }
  // Does not clamp: a width of 10 deflated by 6 becomes -2, which empty() reports as empty.
  Rect deflate(double d) const { return {x + d, y + d, width - 2 * d, height - 2 * d}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
  double left = 0, top = 0, right = 0, bottom = 0;
  static constexpr EdgeInsets all(double v) { return {v, v, v, v}; }
  // `h` goes on both the left and the right, so horizontal() returns twice `h`.
  static constexpr EdgeInsets symmetric(double h, double v) { return {h, v, h, v}; }
  double horizontal() const { return left + right; }
  double vertical() const { return top + bottom; }
};

// What a parent allows a child: a range of widths and heights.
struct Constraints {
  double minWidth = 0, maxWidth = kInfinity, minHeight = 0, maxHeight = kInfinity;

  static Constraints tight(Size s) { return {s.width, s.width, s.height, s.height}; }
  static Constraints loose(Size s) { return {0, s.width, 0, s.height}; }
  Constraints loosen() const { return {0, maxWidth, 0, maxHeight}; }
  // Bounds stop at zero, and an infinite maximum stays infinite.
  Constraints deflate(const EdgeInsets& e) const {
    auto sub = [](double v, double d) { return std::max(0.0, v - d); };
    return {sub(minWidth, e.horizontal()), sub(maxWidth, e.horizontal()),
            sub(minHeight, e.vertical()), sub(maxHeight, e.vertical())};
  }
  Constraints withWidth(double w) const { return {w, w, minHeight, maxHeight}; }
  // The minimum wins when the range is inverted: min 100 with max 50 gives 100. Raising the upper
  // bound also matters because std::clamp is undefined when its low bound exceeds its high one.
  Size constrain(Size s) const {
    return {std::clamp(s.width, minWidth, std::max(minWidth, maxWidth)),
            std::clamp(s.height, minHeight, std::max(minHeight, maxHeight))};
  }
  bool boundedWidth() const { return maxWidth < kInfinity; }
  bool boundedHeight() const { return maxHeight < kInfinity; }
};

}  // namespace quorvel::tk
