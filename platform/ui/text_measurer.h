#pragma once
// ui::TextMeasurer: the one service that says how big a text is. Labels, buttons and every text-fitted
// layout of the app ask TextMeasurer::current(). The default measures with pango (the same engine and
// fonts that draw the screenshots); layout tests install a FixedAdvanceTextMeasurer so that sizes are
// exact numbers independent of the installed fonts.
//
// Main thread use is expected; current() and setCurrent() are nevertheless safe from any thread, and
// the pango measurer serializes its own work.

#include <memory>
#include <string_view>

#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

namespace ui {

struct TextLayoutOptions {
  double maxWidth = 0;  // wrap to this width; 0 or less (or infinite): no wrapping
  int maxLines = 0;     // 0: unlimited
  double lineSpacing = 0;
  LineBreakMode lineBreakMode = LineBreakMode::ByWordWrapping;
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // The size of the bounding rectangle of the laid-out text, unrounded. An empty text gives (0, 0).
  virtual Size measure(std::string_view text, const Font& font, const TextLayoutOptions& options) const = 0;
  Size measure(std::string_view text, const Font& font, double maxWidth = 0) const {
    TextLayoutOptions o;
    o.maxWidth = maxWidth;
    return measure(text, font, o);
  }

  static std::shared_ptr<TextMeasurer> current();
  // Installs a measurer; null puts back the pango one.
  static void setCurrent(std::shared_ptr<TextMeasurer> measurer);
};

class PangoTextMeasurer : public TextMeasurer {
 public:
  using TextMeasurer::measure;
  Size measure(std::string_view text, const Font& font, const TextLayoutOptions& options) const override;
};

// Every character advances a fixed share of the font size: `narrow` for characters below U+1100,
// `wide` for the wide East Asian ones at and above it; a line is `lineHeight` x the size high.
// Wrapping is greedy by character (a line break in the text always breaks). Deterministic.
class FixedAdvanceTextMeasurer : public TextMeasurer {
 public:
  explicit FixedAdvanceTextMeasurer(double narrow = 0.5, double wide = 1.0, double lineHeight = 1.2)
      : narrow_(narrow), wide_(wide), lineHeight_(lineHeight) {}
  using TextMeasurer::measure;
  Size measure(std::string_view text, const Font& font, const TextLayoutOptions& options) const override;

 private:
  double narrow_, wide_, lineHeight_;
};

// Installs a measurer for the lifetime of the object and puts back the previous one.
class ScopedTextMeasurer {
 public:
  explicit ScopedTextMeasurer(std::shared_ptr<TextMeasurer> m) : previous_(TextMeasurer::current()) {
    TextMeasurer::setCurrent(std::move(m));
  }
  ~ScopedTextMeasurer() { TextMeasurer::setCurrent(previous_); }
  ScopedTextMeasurer(const ScopedTextMeasurer&) = delete;
  ScopedTextMeasurer& operator=(const ScopedTextMeasurer&) = delete;

 private:
  std::shared_ptr<TextMeasurer> previous_;
};

}  // namespace ui
