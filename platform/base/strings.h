#pragma once
// String helpers of the platform: UTF-8 std::string in, UTF-8 std::string out.
//
// Lengths and indexes are counted in UTF-16 units, as the phone counts characters: a character
// beyond U+FFFF counts 2. Every function accepts any bytes: a byte that is not part of a
// well-formed UTF-8 sequence counts as one unit and reads as U+FFFD. Functions that slice by
// index or map characters (substrings, trim, case) put U+FFFD in its place, so they always give
// valid UTF-8; byte-wise ones (split, replace, escape) keep the bytes they were given.
//
// Indexes out of range raise base::Exception "NSRangeException", as the platform does.
// All functions are pure and may be called from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/collections.h"  // kNotFound

namespace base {

// ---- UTF-16 counting and slicing

size_t utf16Length(std::string_view s);
// The UTF-16 units [from, from + length). A cut inside a surrogate pair cannot be written as
// UTF-8: each half that is cut off becomes U+FFFD, so the result still has `length` units.
// NSRangeException when the range does not lie within the string.
std::string utf16Substring(std::string_view s, size_t from, size_t length);
std::string substringToIndex(std::string_view s, size_t to);
std::string substringFromIndex(std::string_view s, size_t from);
// The UTF-16 unit at `index` (a surrogate half for characters beyond U+FFFF).
char16_t characterAtIndex(std::string_view s, size_t index);

// ---- Searching

// As the platform answers, an empty prefix or suffix is never found.
bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);
// The UTF-16 location of the first occurrence, or kNotFound (always for an empty needle).
size_t rangeOfString(std::string_view s, std::string_view needle);
// The same search, answering a byte offset into `s`.
size_t rangeOfStringByteOffset(std::string_view s, std::string_view needle);

// ---- Splitting, replacing, trimming

// An empty string gives one empty component; separators at either end give empty components;
// an empty separator gives the whole string as the one component.
std::vector<std::string> componentsSeparatedByString(std::string_view s, std::string_view separator);
// Every non-overlapping occurrence from the left; an empty target changes nothing.
std::string stringByReplacingOccurrencesOfString(std::string_view s, std::string_view target,
                                                 std::string_view replacement);
// Removes white space and newlines at both ends: U+0009-U+000D, U+0085 and the Unicode
// separators (space, no-break space, U+2000-U+200A, U+2028, U+2029, U+3000, ...).
std::string trim(std::string_view s);

// ---- Case (full Unicode mappings, independent of the process locale)

std::string uppercaseString(std::string_view s);
std::string lowercaseString(std::string_view s);
// The first character of each word in title case, the others in lower case; words are
// separated by white space and newlines.
std::string capitalizedString(std::string_view s);

// ---- Comparing (results are -1, 0 or 1; UTF-16 unit order)

// Runs of ASCII digits compare by numeric value ("file9" < "file10", "07" == "7").
int compareNumeric(std::string_view a, std::string_view b);
// Compares after Unicode case folding.
int compareCaseInsensitive(std::string_view a, std::string_view b);

// ---- Encodings

// Well-formed UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool isValidUTF8(std::string_view s);
// Every byte below 0x80.
bool isAscii(std::string_view s);
// The text with each byte that does not start a well-formed sequence replaced by U+FFFD (the same
// reading as utf8ToUTF16); well-formed text comes back unchanged.
std::string sanitizedUTF8(std::string_view s);
// Appends the UTF-8 bytes of one code point.
void appendUTF8(std::string& out, char32_t codePoint);
std::u16string utf8ToUTF16(std::string_view s);
// A lone surrogate becomes U+FFFD.
std::string utf16ToUTF8(std::u16string_view s);
std::string latin1ToUTF8(std::string_view latin1);
// None when the text holds a character beyond U+00FF (or is not valid UTF-8).
std::optional<std::string> utf8ToLatin1(std::string_view s);

// ---- Percent escaping

// The platform's URL escaping: every byte of the UTF-8 text that is not legal in a URL, or whose
// character is in `legalCharsToEscape`, becomes %XX (upper-case hex); characters in
// `charsToLeaveUnescaped` stay as they are whatever the other rules say. Legal in a URL are the
// ASCII letters and digits and -_.~!*'();:@&=+$,/?#[]% ; "%" is left alone so that escaped text
// is not escaped twice. Either set may be null.
std::string percentEscape(std::string_view s, const char* charsToLeaveUnescaped = nullptr,
                          const char* legalCharsToEscape = nullptr);
// Form-encoding of a query argument: also escapes "!*'();:@&=+$,/?%#[]", so only the ASCII
// letters and digits and "-._~" stay.
std::string percentEscapeForQuery(std::string_view s);
// Replaces every %XX; none when an escape is malformed or the result is not valid UTF-8.
std::optional<std::string> percentUnescape(std::string_view s);
// Never fails: a malformed escape stays as written and bytes that are not valid UTF-8 become
// U+FFFD. With plusAsSpace (form decoding) "+" reads as a space.
std::string percentUnescapeLenient(std::string_view s, bool plusAsSpace = false);

}  // namespace base
