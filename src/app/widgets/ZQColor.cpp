#include "src/app/widgets/ZQColor.h"

#include <string>
#include <vector>

#include "platform/base/hex.h"
#include "platform/base/strings.h"

namespace {

// A UTF-16 unit's hex value; -1 for anything but an ASCII hex digit.
int hexDigit(char16_t c) {
  return c < 0x80 ? base::hexValue(static_cast<char>(c)) : -1;
}

// A pair read the way a base-16 string-to-unsigned conversion reads it: the leading hex digits.
int readPair(char16_t a, char16_t b) {
  int hi = hexDigit(a);
  if (hi < 0) return 0;
  int lo = hexDigit(b);
  return lo < 0 ? hi : hi * 16 + lo;
}

}  // namespace

std::optional<ui::Color> ZQColor::ColorWithString(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::u16string units = base::utf8ToUTF16(*text);
  if (units.size() < 6) return std::nullopt;
  std::u16string_view rest(units);
  if (rest.front() == u'#') rest.remove_prefix(1);
  // An odd count would leave half a pair; such a text names no colour.
  if (rest.size() % 2 != 0) return std::nullopt;
  std::vector<double> parts;
  for (size_t i = 0; i < rest.size(); i += 2) parts.push_back(readPair(rest[i], rest[i + 1]) / 255.0);
  if (parts.size() == 3) return ui::Color::colorWithRed(parts[0], parts[1], parts[2], 1.0);
  if (parts.size() == 4) return ui::Color::colorWithRed(parts[1], parts[2], parts[3], parts[0]);
  return std::nullopt;
}
