#pragma once
// QQOpenApiUtility: how the QQ kits open and probe the QQ client's URLs, and the Base64 texts of
// their queries (QQApiBase64.h: "=" counts as a zero character, the empty text fails to decode).
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/value.h"

class QQOpenApiUtility {
 public:
  // NO for none, else whether an installed app answers the URL's scheme.
  static bool canOpenURL(const std::optional<std::string>& url);
  // 0 opened; -1 for none, a URL no app answers (logged as "unable to open url:..."), or a refusal.
  static int32_t openURL(const std::optional<std::string>& url);

  // Base64 of the bytes; "" for empty data, none for none.
  static std::optional<std::string> base64EncodedStringWithData(const std::optional<base::Data>& data);
  // Base64 of the text's UTF-8; none for none.
  static std::optional<std::string> base64EncodedStringWithUTF8String(const std::optional<std::string>& text);
  // The bytes; none for none or a text that does not decode.
  static std::optional<base::Data> dataWithBase64EncodedString(const std::optional<std::string>& text);
  // The decoded bytes as UTF-8 text; none when they do not decode or are not UTF-8.
  static std::optional<std::string> UTF8StringWithBase64String(const std::optional<std::string>& text);
};
