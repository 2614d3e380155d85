/*
 * Escapes text for a terminal while walking it one UTF-8 sequence at a time. Invalid bytes, C0,
 * DEL and C1 controls become \xNN; printable characters are copied unchanged.
 */
#include "tools/common/printable.h"

#include "platform/base/utf8.h"

namespace tools {

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto hex = [&](std::string& out, unsigned char c) {
    out += "\\x";
    // High nibble, then low: ESC (0x1b) becomes "\x1b".
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    base::utf8::Sequence s = base::utf8::decode(p, end);
    // A zero length marks bytes that are not valid UTF-8; each of its span bytes is escaped on its
    // own, so a lone 0xff becomes "\xff".
    if (s.length == 0) {
      for (int i = 0; i < s.span; ++i) hex(out, p[i]);
      p += s.span;
      continue;
    }
    const char32_t c = s.codePoint;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
      // C0, DEL and the C1 controls (CSI among them).
      for (int i = 0; i < s.length; ++i) hex(out, p[i]);
    } else {
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(s.length));
    }
    p += s.length;
  }
  return out;
}

}  // namespace tools
