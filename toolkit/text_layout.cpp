/*
 * Breaks text into lines by measuring ever longer candidate strings, and supplies a measurer that
 * needs no font. layoutText takes the vertical metrics once, then walks paragraphs and their
 * words, and push records each finished line with its width. Widths come from the measurer passed
 * in, while the breaking rules stay here.
 */
#include "toolkit/text_layout.h"

#include <cmath>

namespace quorvel::tk {
namespace {

std::size_t codePoints(std::string_view s) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx, so counting the other bytes counts characters: "ę"
  // is two bytes but adds one.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Byte length of the UTF-8 sequence that starts with `c`.
std::size_t seqLength(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c >> 5) == 0x6) return 2;
  if ((c >> 4) == 0xE) return 3;
  if ((c >> 3) == 0x1E) return 4;
  // A byte that starts no sequence counts as one, so a cut still moves forward.
  return 1;
}

}  // namespace

double ApproximateMeasurer::width(std::string_view text, const ResolvedStyle& style) {
  double advance = style.size * (style.weight >= 600 ? 0.55 : 0.5);
  return advance * static_cast<double>(codePoints(text));
}

FontMetrics ApproximateMeasurer::metrics(const ResolvedStyle& style) {
  return {style.size * 0.992, style.size * 0.31};
}

TextLayout layoutText(TextMeasurer& m, std::string_view text, const ResolvedStyle& style,
                      double maxWidth, int maxLines) {
  TextLayout out;
  FontMetrics fm = m.metrics(style);
  double natural = fm.ascent + fm.descent;
  out.lineHeight = style.height > 0 ? style.size * style.height : natural;
  // Spare height is split evenly above and below: size 10 and height 2 give (20 - 13.02) / 2 +
  // 9.92 = 13.41.
  out.baseline = (out.lineHeight - natural) / 2 + fm.ascent;

  auto push = [&](std::string line) {
    double w = m.width(line, style);
    out.width = std::max(out.width, w);
    out.lines.push_back({std::move(line), w});
  };

  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    std::string_view para = text.substr(start, nl == std::string_view::npos ? text.size() - start : nl - start);
    std::string line;
    std::size_t i = 0;
    // The <= lets an empty paragraph through once, so it still yields a line.
    while (i <= para.size()) {
      std::size_t sp = para.find(' ', i);
      std::string_view word = para.substr(i, sp == std::string_view::npos ? para.size() - i : sp - i);
      std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
      if (line.empty() || m.width(candidate, style) <= maxWidth) {
        line = std::move(candidate);
      } else {
        push(std::move(line));
        line = std::string(word);
      }
      // A word wider than the line on its own is broken between characters.
      while (m.width(line, style) > maxWidth && codePoints(line) > 1) {
        std::size_t cut = 0, fit = 0;
        while (cut < line.size()) {
          std::size_t next = cut + seqLength(static_cast<unsigned char>(line[cut]));
          if (m.width(std::string_view(line).substr(0, next), style) > maxWidth) break;
          cut = next;
          fit = cut;
        }
        // A character wider than maxWidth still gets its own line; with a cut of zero the loop
        // would not end.
        if (fit == 0) fit = seqLength(static_cast<unsigned char>(line[0]));
        push(line.substr(0, fit));
        line.erase(0, fit);
      }
      if (sp == std::string_view::npos) break;
      i = sp + 1;
    }
    push(std::move(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (maxLines > 0 && out.lines.size() > static_cast<std::size_t>(maxLines)) {
    out.lines.resize(static_cast<std::size_t>(maxLines));
    // The widest line may have been cut off, so the width is taken again from those kept.
    out.width = 0;
    for (auto& l : out.lines) out.width = std::max(out.width, l.width);
  }
  return out;
}

}  // namespace quorvel::tk
