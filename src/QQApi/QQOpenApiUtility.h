#pragma once
// QQOpenApiUtility: how the QQ kits open and probe the QQ client's URLs, and the Base64 texts of
// their queries (QQApiBase64.h: "=" counts as a zero character, the empty text fails to decode).
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"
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

  // The presence query: "<presence origin>/getonline?Type=1&" and each number followed by ":"
  // (numbers percent-escaped, so none can add a field).
  static std::string urlStringWithQQUinsArray(const std::vector<std::string>& uins);
  // The presence answer: parts split at ";", the last one ignored (a single part gives nothing);
  // part i, from its eleventh character on, "0" or "1", maps uins[i] to "NO" or "YES". Shorter
  // parts, other values and parts past the numbers are left out.
  static std::shared_ptr<base::Dictionary> dictionaryWithReturnString(const std::string& text,
                                                                      const std::vector<std::string>& uins);
};
