#pragma once
// QQOpenApiUtility: how the QQ kits open and probe the QQ client's URLs.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>

class QQOpenApiUtility {
 public:
  // NO for none, else whether an installed app answers the URL's scheme.
  static bool canOpenURL(const std::optional<std::string>& url);
  // 0 opened; -1 for none, a URL no app answers (logged as "unable to open url:..."), or a refusal.
  static int32_t openURL(const std::optional<std::string>& url);
};
