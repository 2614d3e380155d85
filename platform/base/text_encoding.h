#pragma once
// Text conversion between character encodings through ICU converters, for the readers of outside
// text in a legacy encoding (the HTTP client's charsets, the QQ kits' GB 18030 replies).
//
// Encodings are named by their ICU converter names ("UTF-8", "GB18030", "windows-1252", "HZ"...).
// Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace base {

// ICU's name of GB 18030 (a superset of GBK and GB 2312).
inline constexpr const char* kGB18030Encoding = "GB18030";

// The bytes converted from `from` to `to`, failing at the first byte (or character) one side cannot
// take; none then, when either name is unknown, or when there is no memory for the conversion. Empty bytes
// give empty text.
std::optional<std::string> convertText(std::string_view bytes, const char* to, const char* from);

// GB 18030 bytes as UTF-8 text; none when they are not valid GB 18030.
inline std::optional<std::string> decodeGB18030(std::string_view bytes) {
  return convertText(bytes, "UTF-8", kGB18030Encoding);
}

}  // namespace base
