#pragma once
// ZQSize: how big a text is in the system font of a size: every text-fitted layout of the app rests
// on it. Measures through ui::TextMeasurer::current(). Class operations only; main thread.

#include <optional>
#include <string>

#include "platform/ui/geometry.h"

class ZQSize {
 public:
  // The bounding size of the text wrapped to `width` (unlimited height), unrounded; (0, 0) for no
  // text.
  static ui::Size getFontSize(int size, const std::optional<std::string>& text, double width);
  // The height of the text on one line; a missing text is measured as "测试".
  static double getFontHeight(int size, const std::optional<std::string>& text);
  // Always the zero size: measuring with line spacing is not done.
  static ui::Size getFontSize(int size, const std::optional<std::string>& text, double width,
                              double lineSpace);
};
