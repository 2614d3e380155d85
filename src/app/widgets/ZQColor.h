#pragma once
// ZQColor: every colour of the app is given as hexadecimal text: "RRGGBB" or "AARRGGBB" (alpha
// first), with or without a leading "#". Class operations only; any thread.

#include <optional>
#include <string_view>

#include "platform/ui/color.h"

class ZQColor {
 public:
  // The colour of the text; none for a missing text, one shorter than 6 characters, or one that is
  // not 3 or 4 pairs of characters after the optional "#". Each pair reads as hexadecimal from its
  // start (a pair not beginning with a hex digit reads as 0, "3z" as 3).
  static std::optional<ui::Color> ColorWithString(std::optional<std::string_view> text);
  // A colour the code names by a constant text; clear when the text is no colour.
  static ui::Color hex(std::string_view text) { return ColorWithString(text).value_or(ui::Color::clearColor()); }
};
