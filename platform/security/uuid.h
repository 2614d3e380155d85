#pragma once
// UUIDs as the phone platform writes them: 36 characters, upper-case hex digits in groups of
// 8-4-4-4-12. New ones are random (version 4, RFC 4122 variant):
// "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX" with Y one of 8, 9, A, B. Pure functions, any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace security {

using UuidBytes = std::array<uint8_t, 16>;

UuidBytes newUuid();
// The text of a new random UUID.
std::string newUuidString();
// The upper-case text of any 16 bytes.
std::string uuidString(const UuidBytes& uuid);
// Reads the 36-character form in either case (any version); none for anything else, surrounding
// white space and braces included.
std::optional<UuidBytes> parseUuid(std::string_view text);

}  // namespace security
