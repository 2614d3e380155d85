/*
 * Label lays out and draws a string with a font, colour, alignment, line limit, break mode and
 * optional shadow. Attributed text, when set, overrides the font, the colour and the line spacing.
 * Each setter stores its value and asks for a redraw. Layout runs through fontFittingWidth() (an
 * optional shrink to one line), layoutOptions() and the current TextMeasurer; textRectForBounds()
 * and drawContent() go through the same steps, so what is measured is what is drawn.
 */
#include "platform/ui/label.h"

#include <algorithm>
#include <cmath>

#include "platform/base/sequence_checker.h"
#include "platform/ui/painter.h"
#include "platform/ui/text_measurer.h"

namespace ui {

Label::Label(Rect frame) : View(frame), font_(Font::systemFontOfSize(17)) {
  LW_DCHECK_MAIN_THREAD();
  setUserInteractionEnabled(false);
  setBackgroundColor(Color::clearColor());
}

void Label::setText(std::string text) {
  LW_DCHECK_MAIN_THREAD();
  text_ = std::move(text);
  // Plain text drops any attributed text, so its font, colour and spacing stop applying.
  attributed_.reset();
  setNeedsDisplay();
}

void Label::setFont(const Font& font) {
  LW_DCHECK_MAIN_THREAD();
  font_ = font;
  setNeedsDisplay();
}

void Label::setTextColor(Color c) {
  LW_DCHECK_MAIN_THREAD();
  textColor_ = c;
  setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment a) {
  LW_DCHECK_MAIN_THREAD();
  alignment_ = a;
  setNeedsDisplay();
}

void Label::setNumberOfLines(int n) {
  LW_DCHECK_MAIN_THREAD();
  // Negative line counts are stored as 0.
  lines_ = n < 0 ? 0 : n;
  setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode m) {
  LW_DCHECK_MAIN_THREAD();
  breakMode_ = m;
  setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool v) {
  LW_DCHECK_MAIN_THREAD();
  adjustsFont_ = v;
  setNeedsDisplay();
}

void Label::setMinimumScaleFactor(double v) {
  LW_DCHECK_MAIN_THREAD();
  minimumScale_ = std::clamp(v, 0.0, 1.0);
  setNeedsDisplay();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
  LW_DCHECK_MAIN_THREAD();
  attributed_ = std::move(text);
  // text_ mirrors the attributed string, so measuring and drawing read a single string; clearing
  // it leaves empty text.
  text_ = attributed_ ? attributed_->text : std::string();
  setNeedsDisplay();
}

Font Label::effectiveFont() const {
  LW_DCHECK_MAIN_THREAD();
  return attributed_ && attributed_->font ? *attributed_->font : font_;
}
Color Label::effectiveTextColor() const {
  LW_DCHECK_MAIN_THREAD();
  return attributed_ && attributed_->color ? *attributed_->color : textColor_;
}
double Label::effectiveLineSpacing() const {
  LW_DCHECK_MAIN_THREAD();
  return attributed_ ? attributed_->lineSpacing : 0;
}

Font Label::fontFittingWidth(double width) const {
  LW_DCHECK_MAIN_THREAD();
  const Font font = effectiveFont();
  // Without shrinking enabled, a positive minimum scale, text and a positive width, the font stays
  // as it is.
  if (!adjustsFont_ || minimumScale_ <= 0 || text_.empty() || width <= 0) return font;
  TextLayoutOptions o;
  o.maxLines = 1;
  o.lineBreakMode = breakMode_;
  const TextMeasurer& m = *TextMeasurer::current();
  const double natural = m.measure(text_, font, o).width;
  if (natural <= width) return font;
  const double least = font.pointSize * minimumScale_;
  // Widths grow about in proportion to the size; a measurer that rounds may need a step more.
  double size = std::fmax(font.pointSize * width / natural, least);
  // At most eight further 2% steps, stopping at the minimum size.
  for (int i = 0; i < 8 && size > least && m.measure(text_, font.withSize(size), o).width > width + 1e-9; ++i)
    size = std::fmax(size * 0.98, least);
  // At the minimum and still too wide, a label allowed more than one line keeps its full font so
  // the text can wrap instead.
  if (size <= least && lines_ != 1 && m.measure(text_, font.withSize(size), o).width > width) return font;
  return font.withSize(size);
}

TextLayoutOptions Label::layoutOptions(double width, const Font& font) const {
  TextLayoutOptions o;
  // A shrunk text keeps to one line.
  const bool shrunk = font.pointSize < effectiveFont().pointSize;
  // Comparing against the effective font tells whether fontFittingWidth() shrank it.
  o.maxLines = shrunk ? 1 : lines_;
  // A single line is measured with no width limit, so it never wraps.
  o.maxWidth = o.maxLines == 1 ? 0 : width;
  o.lineSpacing = effectiveLineSpacing();
  o.lineBreakMode = breakMode_;
  return o;
}

Size Label::sizeThatFits(Size size) const {
  LW_DCHECK_MAIN_THREAD();
  TextLayoutOptions o;
  // Measured with the unshrunk font; the size is rounded up to whole points, e.g. 10.2 becomes 11.
  o.maxWidth = lines_ == 1 ? 0 : size.width;
  o.maxLines = lines_;
  o.lineSpacing = effectiveLineSpacing();
  o.lineBreakMode = breakMode_;
  Size s = TextMeasurer::current()->measure(text_, effectiveFont(), o);
  return {std::ceil(s.width), std::ceil(s.height)};
}

Rect Label::textRectForBounds(const Rect& b) const {
  LW_DCHECK_MAIN_THREAD();
  const Font font = fontFittingWidth(b.width());
  const TextLayoutOptions o = layoutOptions(b.width(), font);
  Size s = TextMeasurer::current()->measure(text_, font, o);
  // A single line taller than the label stays centred and whole, reaching out above and below it;
  // wrapped text keeps to the lines that fit.
  double h = o.maxLines == 1 ? s.height : std::fmin(s.height, b.height());
  return Rect(b.x(), b.y() + (b.height() - h) / 2, b.width(), h);
}

void Label::setShadowColor(std::optional<Color> c) {
  LW_DCHECK_MAIN_THREAD();
  shadowColor_ = c;
  setNeedsDisplay();
}

void Label::setShadowOffset(Size offset) {
  LW_DCHECK_MAIN_THREAD();
  shadowOffset_ = offset;
  setNeedsDisplay();
}

void Label::drawContent(Painter& painter) const {
  LW_DCHECK_MAIN_THREAD();
  if (text().empty()) return;
  Rect r = textRectForBounds(bounds());
  // r keeps the bounds' width, so this picks the same font textRectForBounds() chose.
  const Font font = fontFittingWidth(r.width());
  TextLayoutOptions o = layoutOptions(r.width(), font);
  // Drawing passes the width even for one line, unlike measuring.
  o.maxWidth = r.width();
  // The drawn rect reaches down to the bounds' bottom, or covers a taller single line in full.
  const double h = std::fmax(r.height(), bounds().maxY() - r.y());
  // The shadow is drawn first with the same layout shifted by the offset, so the text paints over
  // it.
  if (shadowColor_)
    painter.drawText(text(), font, o, textAlignment(),
                     Rect(r.x() + shadowOffset_.width, r.y() + shadowOffset_.height, r.width(), h),
                     *shadowColor_);
  painter.drawText(text(), font, o, textAlignment(), Rect(r.x(), r.y(), r.width(), h), effectiveTextColor());
}

}  // namespace ui
