#pragma once
// ui::RichText and ui::TextLayout: text with attributes over ranges, laid out in lines by the same
// text engine and fonts that draw the screenshots.
//
// A RichText is a UTF-8 string with base attributes (font, colour, paragraph style) and runs that
// change them over ranges counted in UTF-16 units (later runs win where they overlap). A TextLayout
// lays it out in a width and answers its lines (ranges, origins, ascent and descent), the glyph runs
// of a line, the character under a point of a line, the offset of a character within its line and the
// suggested size; it draws a number of its lines, the last of them truncated with "…" when text
// remains after it.
//
// A superscript run (superscript 1) is drawn raised by 0.47 of its font's ascent, a subscript run
// (-1) lowered by 0.25 of it; the ascent is the one the text engine reads from the run's font (the
// run's `ascent` below), so whoever marks such a run (a strike-out through its box) moves by the same
// multiples. strikeOut is a mark the layout carries and reports in its runs but does not draw: the one
// who draws the layout strikes the runs through (the Weibo kit's link label does, through the middle
// of each run's box).
//
// Coordinates are points from the layout's top-left corner, y growing downwards. Main thread use is
// expected; the engine's work is serialized by its own lock.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

typedef struct _cairo cairo_t;

namespace ui {

struct TextAttributes {
  std::optional<Font> font;
  std::optional<Color> color;
  bool underline = false;
  bool strikeOut = false;
  int superscript = 0;  // 1 superscript, -1 subscript, 0 on the baseline
  bool operator==(const TextAttributes&) const = default;
};

// The vertical shift of a superscript and a subscript run, as multiples of the run font's ascent, in
// layout coordinates (y down: negative is up).
inline constexpr double kSuperscriptShift = -0.47;
inline constexpr double kSubscriptShift = 0.25;
// The shift of a run with that superscript value, for a font of that ascent.
inline double superscriptShift(int superscript, double ascent) {
  return superscript > 0 ? kSuperscriptShift * ascent : superscript < 0 ? kSubscriptShift * ascent : 0;
}

struct TextAttributeRun {
  size_t location = 0;  // UTF-16 units
  size_t length = 0;
  TextAttributes attributes;
  bool operator==(const TextAttributeRun&) const = default;
};

struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::Natural;
  LineBreakMode lineBreakMode = LineBreakMode::ByWordWrapping;
  double lineSpacing = 0;         // extra space between lines
  double lineHeightMultiple = 0;  // 0: the font's own line height
  double firstLineHeadIndent = 0;
  double headIndent = 0;
  double tailIndent = 0;  // distance kept from the right edge
  double paragraphSpacingBefore = 0;
  double paragraphSpacing = 0;  // after the text
  bool operator==(const ParagraphStyle&) const = default;
};

struct RichText {
  std::string text;
  Font font = Font::systemFontOfSize(17);
  Color color = Color::blackColor();
  ParagraphStyle paragraph;
  std::vector<TextAttributeRun> runs;

  size_t length() const;
  // The base attributes with every run that covers the index laid over them, in order.
  TextAttributes attributesAt(size_t index) const;
  // Adds a run over the range (clipped to the text).
  void addAttributes(size_t location, size_t length, const TextAttributes& attributes);
  bool operator==(const RichText&) const = default;
};

// Where a line of several is cut short.
enum class TruncationMode { None, Head, Middle, Tail };

class TextLayout {
 public:
  struct Line {
    size_t location = 0;  // UTF-16 units of the text, the line's break (a final newline) included
    size_t length = 0;
    double x = 0;  // left edge of the line's ink as placed by the alignment
    double top = 0;
    double ascent = 0;
    double descent = 0;
    double width = 0;
    double inkWidth = 0;  // the width the line's glyphs cover (its image bounds)
    double baseline() const { return top + ascent; }
  };

  // A run of glyphs in one font and one set of attributes within a line.
  struct Run {
    size_t location = 0;  // UTF-16 units of the text
    size_t length = 0;
    double x = 0;               // left edge (layout coordinates)
    double width = 0;           // typographic width
    double ascent = 0;          // of the run's font, from the line's baseline, unshifted
    double descent = 0;         // of the run's font
    TextAttributes attributes;  // at the run's first character
  };

  // Lays the text out in `width`; 0 or less (or infinite) lays each paragraph out on one line.
  TextLayout(const RichText& text, double width);
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  const RichText& text() const { return text_; }
  double width() const { return width_; }
  const std::vector<Line>& lines() const { return lines_; }
  // The size of the first `maxLines` lines (all when 0), unrounded; paragraph spacing included.
  Size size(int maxLines = 0) const;
  // The glyph runs of the line, left to right.
  std::vector<Run> runs(size_t line) const;
  // The character of the line at x (layout coordinates); the line's last character past its end.
  size_t characterIndexAt(size_t line, double x) const;
  // The x (layout coordinates) where the character at `index` of the line starts.
  double offsetForIndex(size_t line, size_t index) const;
  // The text that truncating the line would draw: the line's text without a final newline, "…"
  // appended, cut to the layout's width by `mode`.
  std::string truncatedLineText(size_t line, TruncationMode mode) const;
  // Draws the first `maxLines` lines (all when 0) with the layout's top-left at `origin`. With a mode
  // other than None the last drawn line is truncated when text remains after it.
  void draw(cairo_t* cr, Point origin, int maxLines, TruncationMode mode) const;

 private:
  struct Impl;
  RichText text_;
  double width_;
  std::vector<Line> lines_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui
