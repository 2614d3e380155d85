#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding.
//
// Encoding always pads and never breaks lines. Decoding comes in the two forms the phone platform
// offers:
//  - Strict (its data-from-Base64 without options): the text is groups of four alphabet characters,
//    the last of which may end in "=" or "=="; any other character (white space and line breaks
//    included), a length not a multiple of 4 or misplaced padding gives none. As on the platform,
//    unused low bits of the last character need not be zero ("QR==" reads as "A").
//  - IgnoreUnknownCharacters (its "ignore unknown characters" option): characters outside the
//    alphabet are skipped, the data ends at the first "=", and missing padding is accepted. A lone
//    character left over at the end (six bits, not a byte) gives none: that text was cut short.
// The empty text decodes to empty bytes (not none) in both forms. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace security {

enum class Base64Decoding { Strict, IgnoreUnknownCharacters };

std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text, Base64Decoding mode = Base64Decoding::Strict);

}  // namespace security
