#pragma once
// Helpers shared by the property-list readers and writers. Not part of the platform's interface.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base::plist_detail {

// Seconds from 1970-01-01 to 2001-01-01 (UTC), the reference date of binary dates.
inline constexpr double kSeconds1970To2001 = 978307200.0;

// UTF-8 to UTF-16 code units; malformed sequences become U+FFFD.
std::u16string utf8ToUTF16(std::string_view s);
// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUTF8(std::u16string_view s);
// Repairs malformed UTF-8 (each bad byte becomes U+FFFD).
std::string sanitizeUTF8(std::string_view s);
bool isASCII(std::string_view s);
// Bytes 0x80-0xFF read as Latin-1.
std::string latin1ToUTF8(std::string_view s);

std::string base64Encode(std::string_view bytes);
// White space is skipped; anything else outside the alphabet, or bad padding, gives nothing.
std::optional<std::string> base64Decode(std::string_view text);

// "2001-01-01T00:00:00Z" for whole seconds (the fraction is dropped, toward the past).
std::optional<std::string> formatISODate(double secondsSince1970);
// Reads "YYYY-MM-DDTHH:MM:SS[.fff]Z"; nothing when malformed or out of range.
std::optional<double> parseISODate(std::string_view text);

}  // namespace base::plist_detail
