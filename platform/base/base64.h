#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding: the one codec of the
// platform and the app. Pure functions, any thread.
//
// Encoding always pads and never breaks lines.
//
// Decoding takes a policy:
//  - Strict: the text is groups of four alphabet characters, the last of which may end in "=" or
//    "=="; any other character (white space and line breaks included), a length not a multiple of 4
//    or misplaced padding gives none.
//  - SkipWhiteSpace (property lists' <data>): spaces, tabs and line breaks are skipped; any other
//    character outside the alphabet gives none; padding may be missing, but padding that is there
//    must complete the last group and nothing may follow it.
//  - IgnoreUnknownCharacters (lenient): characters outside the alphabet are skipped, the data ends
//    at the first "=", and missing padding is accepted.
//  - PaddingAsZero (the QQ kits' texts): characters outside the alphabet are skipped; "=" counts as
//    a character of value 0 wherever it stands. The counted characters must be a non-zero multiple
//    of 4 (the empty text gives none here); each four give three bytes, and at the end 2 bytes are
//    dropped when the third character of the last group was "=", else 1 when its fourth was.
// In every policy a lone character left over at the end (six bits, not a byte) gives none: that
// text was cut short. Unused low bits of the last character need not be zero ("QR==" reads as "A").
// The empty text decodes to empty bytes (not none), except under PaddingAsZero.

#include <optional>
#include <string>
#include <string_view>

namespace base {

enum class Base64Decoding { Strict, SkipWhiteSpace, IgnoreUnknownCharacters, PaddingAsZero };

std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text,
                                        Base64Decoding policy = Base64Decoding::Strict);
// True for the 64 characters of the alphabet ("=" is not one of them).
bool isBase64Character(char c);

}  // namespace base
