/*
 * Measures text through the current text measurer in the system font of an integer size, either
 * wrapped to a width or on one line; the line-spacing overload always returns zero.
 */
#include "src/app/widgets/ZQSize.h"

#include "platform/ui/text_measurer.h"
#include "src/app/widgets/ZQFont.h"

ui::Size ZQSize::getFontSize(int size, const std::optional<std::string>& text, double width) {
  if (!text) return {};
  return ui::TextMeasurer::current()->measure(*text, ZQFont::font(size), width);
}

double ZQSize::getFontHeight(int size, const std::optional<std::string>& text) {
  return ui::TextMeasurer::current()->measure(text.value_or("测试"), ZQFont::font(size)).height;
}

ui::Size ZQSize::getFontSize(int, const std::optional<std::string>&, double, double) {
  return {};
}
