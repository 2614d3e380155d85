#include "src/app/widgets/ZQLabel.h"

void ZQLabel::setUnderLineHidden(bool hidden) {
  isUnderLineHidden = hidden;
  setNeedsDisplay();
}

void ZQLabel::setLineSpace(double spacing) {
  ui::AttributedString s;
  s.text = text();
  s.lineSpacing = spacing;
  setAttributedText(std::move(s));
}
