/*
 * Parses hexadecimal colour text: an optional leading '#', then 6 or 8 digits of either case,
 * accumulated four bits per digit, with the 8-digit form taking alpha from the top byte. Any other
 * length or a non-hex character gives clear.
 */
#include "src/app/base/ShellColor.h"

#include <cstdint>

ui::Color shellColor(std::string_view hex) {
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  if (hex.size() != 6 && hex.size() != 8) return ui::Color::clearColor();
  uint32_t v = 0;
  for (char c : hex) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return ui::Color::clearColor();
    v = v << 4 | static_cast<uint32_t>(d);
  }
  // Example: "80FF0000" gives v = 0x80FF0000, so alpha 128/255, about 0.5, and red 1.
  double a = hex.size() == 8 ? ((v >> 24) & 0xFF) / 255.0 : 1.0;
  return ui::Color::colorWithRed(((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0,
                                 a);
}
