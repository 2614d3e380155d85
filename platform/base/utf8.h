#pragma once
// Reading one UTF-8 sequence: the rule every text reader of the platform and the JSON codec shares.
// Well-formed means the shortest form, no surrogate and nothing beyond U+10FFFF.

#include <cstdint>

namespace base::utf8 {

struct Sequence {
  int length = 0;          // bytes of the well-formed sequence; 0 when it is malformed
  int span = 1;            // when malformed: the bytes that were well-formed so far (at least 1)
  bool truncated = false;  // when malformed: the input ended inside a sequence well-formed so far
  char32_t codePoint = 0;
};

// The sequence that starts at s (s < end).
inline Sequence decode(const uint8_t* s, const uint8_t* end) {
  Sequence out;
  const uint8_t c = s[0];
  if (c < 0x80) {
    out.length = 1;
    out.codePoint = c;
    return out;
  }
  int n;
  char32_t v;
  uint8_t lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (c < 0xC2) {
    return out;
  } else if (c < 0xE0) {
    n = 2, v = c & 0x1F;
  } else if (c < 0xF0) {
    n = 3, v = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c < 0xF5) {
    n = 4, v = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return out;
  }
  for (int i = 1; i < n; ++i) {
    if (s + i >= end) {
      out.span = i;
      out.truncated = true;
      return out;
    }
    const uint8_t b = s[i];
    if (b < lo || b > hi) {
      out.span = i;
      return out;
    }
    lo = 0x80, hi = 0xBF;
    v = (v << 6) | (b & 0x3F);
  }
  out.length = n;
  out.codePoint = v;
  return out;
}

}  // namespace base::utf8
