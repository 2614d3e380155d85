#pragma once
// The text of UUIDs as the phone platform writes them: upper-case hex digits, either in groups of
// 8-4-4-4-12 (36 characters, the canonical form) or run together (32 characters, the form the app
// keeps as a device id). New random UUIDs come from security::newUuid(). Pure functions, any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

using UuidBytes = std::array<uint8_t, 16>;

enum class UuidStyle {
  Hyphenated,  // "00112233-4455-6677-8899-AABBCCDDEEFF"
  Compact,     // "00112233445566778899AABBCCDDEEFF"
};

// The upper-case text of any 16 bytes.
std::string uuidString(const UuidBytes& uuid, UuidStyle style = UuidStyle::Hyphenated);
// Reads the 36-character form in either case (any version); none for anything else, surrounding
// white space and braces included.
std::optional<UuidBytes> parseUuid(std::string_view text);

}  // namespace base
