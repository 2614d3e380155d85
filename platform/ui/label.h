#pragma once
// ui::Label: a read-only text. The text is laid out in the label's bounds (wrapped when numberOfLines
// is not 1) and centred vertically, as the platform draws labels; sizes come from
// TextMeasurer::current(). Labels take no touches unless told to. Main thread only.

#include <optional>
#include <string>

#include "platform/ui/font.h"
#include "platform/ui/text_measurer.h"
#include "platform/ui/view.h"

namespace ui {

// A text with attributes over its whole length (the app sets them that way).
struct AttributedString {
  std::string text;
  std::optional<Font> font;
  std::optional<Color> color;
  double lineSpacing = 0;
  bool underline = false;
  bool operator==(const AttributedString&) const = default;
};

class Label : public View {
 public:
  explicit Label(Rect frame = {});
  static std::shared_ptr<Label> create(Rect frame = {}) { return std::make_shared<Label>(frame); }

  const std::string& text() const { return text_; }
  // Setting the text drops any attributed text.
  void setText(std::string text);
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  Color textColor() const { return textColor_; }
  void setTextColor(Color c);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  int numberOfLines() const { return lines_; }
  void setNumberOfLines(int n);
  LineBreakMode lineBreakMode() const { return breakMode_; }
  void setLineBreakMode(LineBreakMode m);
  const std::optional<AttributedString>& attributedText() const { return attributed_; }
  // Also sets text() to the attributed string's text.
  void setAttributedText(std::optional<AttributedString> text);
  // Shrink-to-fit (off by default): a text wider than the label is drawn on one line in a smaller
  // font, down to minimumScaleFactor times its size (0, the default, keeps the size). A text that
  // does not fit even then is drawn at that smallest size and truncated by a one-line label, and
  // wrapped at its full size by a label of several lines.
  bool adjustsFontSizeToFitWidth() const { return adjustsFont_; }
  void setAdjustsFontSizeToFitWidth(bool v);
  double minimumScaleFactor() const { return minimumScale_; }
  void setMinimumScaleFactor(double v);
  // The text's shadow: drawn under the text at the offset when a colour is set (none by default).
  const std::optional<Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> c);
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size offset);

  // The font, colour and line spacing in effect (the attributed text's where it sets them).
  Font effectiveFont() const;
  Color effectiveTextColor() const;
  // The font the text is drawn in within that width (the effective font unless it shrinks to fit).
  Font fontFittingWidth(double width) const;
  double effectiveLineSpacing() const;
  // Where the text is drawn inside the bounds: its measured size, centred vertically.
  Rect textRectForBounds(const Rect& bounds) const;

  void drawContent(Painter& painter) const override;
  Size sizeThatFits(Size size) const override;
  std::string debugText() const override { return text_; }

 private:
  // The options the text is laid out with in that width, in that font.
  TextLayoutOptions layoutOptions(double width, const Font& font) const;

  std::string text_;
  Font font_;
  Color textColor_ = Color::blackColor();
  TextAlignment alignment_ = TextAlignment::Natural;
  int lines_ = 1;
  LineBreakMode breakMode_ = LineBreakMode::ByTruncatingTail;
  std::optional<AttributedString> attributed_;
  bool adjustsFont_ = false;
  double minimumScale_ = 0;
  std::optional<Color> shadowColor_;
  Size shadowOffset_{0, -1};
};

}  // namespace ui
