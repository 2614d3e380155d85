#include "platform/ui/label.h"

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
  lines_ = n < 0 ? 0 : n;
  setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode m) {
  LW_DCHECK_MAIN_THREAD();
  breakMode_ = m;
  setNeedsDisplay();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
  LW_DCHECK_MAIN_THREAD();
  attributed_ = std::move(text);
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

Size Label::sizeThatFits(Size size) const {
  LW_DCHECK_MAIN_THREAD();
  TextLayoutOptions o;
  o.maxWidth = lines_ == 1 ? 0 : size.width;
  o.maxLines = lines_;
  o.lineSpacing = effectiveLineSpacing();
  o.lineBreakMode = breakMode_;
  Size s = TextMeasurer::current()->measure(text_, effectiveFont(), o);
  return {std::ceil(s.width), std::ceil(s.height)};
}

Rect Label::textRectForBounds(const Rect& b) const {
  LW_DCHECK_MAIN_THREAD();
  TextLayoutOptions o;
  o.maxWidth = lines_ == 1 ? 0 : b.width();
  o.maxLines = lines_;
  o.lineSpacing = effectiveLineSpacing();
  o.lineBreakMode = breakMode_;
  Size s = TextMeasurer::current()->measure(text_, effectiveFont(), o);
  // A single line taller than the label stays centred and whole, reaching out above and below it;
  // wrapped text keeps to the lines that fit.
  double h = lines_ == 1 ? s.height : std::fmin(s.height, b.height());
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
  TextLayoutOptions o;
  o.maxWidth = r.width();
  o.maxLines = numberOfLines();
  o.lineSpacing = effectiveLineSpacing();
  o.lineBreakMode = lineBreakMode();
  const double h = std::fmax(r.height(), bounds().maxY() - r.y());
  if (shadowColor_)
    painter.drawText(text(), effectiveFont(), o, textAlignment(),
                     Rect(r.x() + shadowOffset_.width, r.y() + shadowOffset_.height, r.width(), h),
                     *shadowColor_);
  painter.drawText(text(), effectiveFont(), o, textAlignment(), Rect(r.x(), r.y(), r.width(), h),
                   effectiveTextColor());
}

}  // namespace ui
