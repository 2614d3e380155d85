#pragma once
// The codec's one rule for code points that are well-formed but no character to exchange: U+FDD0 to
// U+FDEF and every code point whose low 16 bits are FFFE or FFFF. The decoder refuses them in
// strings; the writer refuses them where it escapes text.

#include <cstdint>

namespace jsoncodec {

inline bool isNoncharacter(uint32_t cp) {
  return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

}  // namespace jsoncodec
