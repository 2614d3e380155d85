#pragma once
// Helpers shared by the property-list readers and writers. Not part of the platform's interface.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/plist.h"

namespace base::plist_detail {

// An error of kErrorDomain with the reason as its localized description.
ErrorPtr makeError(plist::ErrorCode code, std::string reason);

// Text is written as it is or not at all: bytes that are not UTF-8 would read back as U+FFFD, so that
// two keys differing only in them became one. The writers of both forms and isPropertyList ask this
// of every key and string, and refuse (WriteInvalid) with kTextNotUTF8.
bool isWritableText(std::string_view text);
inline constexpr const char* kTextNotUTF8 = "string that is not UTF-8 cannot be written in a property list";

// The reason of a read that an allocation failed under.
inline constexpr const char* kOutOfMemory = "property list: out of memory while reading";

// Seconds from 1970-01-01 to 2001-01-01 (UTC), the reference date of binary dates.
inline constexpr double kSeconds1970To2001 = 978307200.0;

// "2001-01-01T00:00:00Z" for whole seconds (the fraction is dropped, toward the past).
std::optional<std::string> formatISODate(double secondsSince1970);
// Reads "YYYY-MM-DDTHH:MM:SS[.fff]Z"; nothing when malformed or out of range.
std::optional<double> parseISODate(std::string_view text);

}  // namespace base::plist_detail
