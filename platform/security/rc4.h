#pragma once
// RC4, the stream cipher the analytics reports are enciphered with (the report server speaks it).
//
// RC4 is broken as a cipher; it is kept only for that wire form. Every call starts a fresh key
// schedule and uses the key stream from its first byte (nothing is discarded), so the same call
// enciphers and deciphers. Keys are 1 to 256 bytes. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace security {

// None only when the key is empty or longer than 256 bytes.
std::optional<std::string> rc4(std::string_view bytes, std::string_view key);
// Enciphers or deciphers the buffer in place; false (and the buffer unchanged) on a bad key.
bool rc4InPlace(std::string& bytes, std::string_view key);

namespace detail {
// The cipher written out, used when OpenSSL's legacy provider (which holds RC4) cannot be loaded.
void rc4Portable(std::string& bytes, std::string_view key);
}  // namespace detail

}  // namespace security
