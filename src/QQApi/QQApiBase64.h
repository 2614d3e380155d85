#pragma once
// The QQ kits' Base64 codec: the platform's one codec (standard alphabet, "=" padding, no line
// breaks) behind the kit's C-style calls. Decoding uses the platform's PaddingAsZero policy:
// characters outside the alphabet are skipped, "=" counts as a zero character, a count of characters
// that is zero or no multiple of 4 fails, and the last group's "=" in third or fourth place drops 2
// or 1 bytes. Pure functions, any thread.

#include <cstddef>
#include <memory>

// A new NUL-terminated text of `length` bytes encoded (the buffer is as large as the kit has always
// made it: 4 + n*4/3 + (4 + n*4/3)/72 + 1); `outLength`, when given, gets the number of characters.
// Null for null bytes with a non-zero length.
std::unique_ptr<char[]> QQApiBase64Encode(const unsigned char* bytes, size_t length, size_t* outLength);
// The bytes of `length` characters of `text`; null when they do not decode. `outLength` is always
// written (0 on failure).
std::unique_ptr<unsigned char[]> QQApiBase64Decode(const char* text, size_t length, size_t* outLength);
