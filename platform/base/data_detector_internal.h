#pragma once
// Internal to the data detector: the readers of dates and of addresses, and the character classes
// they share. Texts are UTF-16 with full-width ASCII forms already read as ASCII (same length, so a
// position is a position of the original text).

#include <string>
#include <vector>

#include "platform/base/data_detector.h"

namespace base::detection {

inline bool isAsciiDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
inline bool isAsciiUpper(char16_t c) {
  return c >= u'A' && c <= u'Z';
}
inline bool isAsciiLower(char16_t c) {
  return c >= u'a' && c <= u'z';
}
inline bool isAsciiLetter(char16_t c) {
  return isAsciiUpper(c) || isAsciiLower(c);
}
inline bool isAsciiAlnum(char16_t c) {
  return isAsciiLetter(c) || isAsciiDigit(c);
}
// CJK unified ideographs (the basic block and extension A).
inline bool isIdeograph(char16_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
}
// The unit at i, or 0 past the end.
inline char16_t unitAt(const std::u16string& u, size_t i) {
  return i < u.size() ? u[i] : 0;
}
// Whether `s` is written at i.
inline bool startsWith(const std::u16string& u, size_t i, std::u16string_view s) {
  return i <= u.size() && u.size() - i >= s.size() && std::u16string_view(u).substr(i, s.size()) == s;
}

// The text with full-width ASCII forms (U+FF01…U+FF5E) and the ideographic space read as ASCII.
std::u16string asciiForms(const std::u16string& u);

void findDates(const std::u16string& u, Date now, const TimeZone& zone, std::vector<TextCheckingMatch>& out);
void findAddresses(const std::u16string& u, std::vector<TextCheckingMatch>& out);

}  // namespace base::detection
