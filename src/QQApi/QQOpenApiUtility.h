#pragma once
// QQOpenApiUtility: how the QQ kits open and probe the QQ client's URLs.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/collections.h"

class QQOpenApiUtility {
 public:
  // NO for none, else whether an installed app answers the URL's scheme.
  static bool canOpenURL(const std::optional<std::string>& url);
  // 0 opened; -1 for none, a URL no app answers (logged as "unable to open url:..."), or a refusal.
  static int32_t openURL(const std::optional<std::string>& url);

  // The presence query: "<presence origin>/getonline?Type=1&" and each number followed by ":"
  // (numbers percent-escaped, so none can add a field).
  static std::string urlStringWithQQUinsArray(const std::vector<std::string>& uins);
  // The presence answer: parts split at ";", the last one ignored (a single part gives nothing);
  // part i, from its eleventh character on, "0" or "1", maps uins[i] to "NO" or "YES". Shorter
  // parts, other values and parts past the numbers are left out.
  static std::shared_ptr<base::Dictionary> dictionaryWithReturnString(const std::string& text,
                                                                      const std::vector<std::string>& uins);
};
