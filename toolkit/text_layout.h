// Measuring and breaking text into lines. The toolkit breaks lines itself so
// that the headless tester and the Win32 renderer lay text out alike; only
// the widths of runs come from the platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/theme.h"

namespace quorvel::tk {

struct FontMetrics {
  double ascent = 0, descent = 0;  // logical pixels above / below the baseline
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual double width(std::string_view text, const ResolvedStyle& style) = 0;
  virtual FontMetrics metrics(const ResolvedStyle& style) = 0;
};

// A stand-in with fixed advances (half the size per character, a little more
// for bold) and DM Sans's vertical metrics; used where no platform font exists.
class ApproximateMeasurer final : public TextMeasurer {
 public:
  double width(std::string_view text, const ResolvedStyle& style) override;
  FontMetrics metrics(const ResolvedStyle& style) override;
};

struct TextLine {
  std::string text;
  double width = 0;
};

struct TextLayout {
  std::vector<TextLine> lines;
  double lineHeight = 0;  // distance between baselines
  double baseline = 0;    // from a line's top to its baseline
  double width = 0;       // of the longest line
  double height() const { return lineHeight * static_cast<double>(lines.size()); }
};

// Lines of `text` no wider than `maxWidth` where words allow: breaks at line
// feeds and spaces, and inside a word only when it alone is too wide.
// `maxLines` > 0 keeps only that many lines.
TextLayout layoutText(TextMeasurer& m, std::string_view text, const ResolvedStyle& style,
                      double maxWidth, int maxLines = 0);

}  // namespace quorvel::tk
