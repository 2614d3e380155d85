/*
 * Builds the kit's server URLs from settings, using the Open API URL when a server's own setting
 * is empty, and at set-up checks that the page hosts use TLS.
 */
#include "src/WeiboSDK/network/WBSDKHosts.h"

#include "platform/base/settings.h"
#include "platform/net/url_connection.h"
#include "src/WeiboSDK/core/WBSettingKeys.h"

namespace WBSDKHosts {

// With no shared settings the result is empty. Otherwise a value without a trailing slash gets
// one, so "x" becomes "x/".
std::string baseURL(const char* setting) {
  auto settings = base::Settings::shared();
  if (!settings) return {};
  std::string base = settings->string(setting).value_or("");
  if (base.empty()) base = settings->string(kWeiboOpenApiURLSetting).value_or("");
  // The slash is added only when it is missing, so urlFor can append a path without doubling it or
  // running the two together.
  if (!base.empty() && base.back() != '/') base += '/';
  return base;
}

std::string urlFor(const char* setting, std::string_view path) {
  std::string base = baseURL(setting);
  // An empty base stays empty instead of becoming a bare relative path, which lets callers tell
  // that no server is configured.
  return base.empty() ? base : base + std::string(path);
}

std::optional<std::string> checkPageTransport() {
  auto settings = base::Settings::shared();
  if (!settings) return std::nullopt;
  // The Open API URL is checked as well, because every page host falls back to it. The loop stops
  // at the first refused setting.
  for (const char* key : {kWeiboAuthorizeWebURLSetting, kWeiboWidgetWebURLSetting, kWeiboShareWebURLSetting,
                          kWeiboOpenApiURLSetting}) {
    const std::string value = settings->string(key).value_or("");
    if (value.empty()) continue;
    if (auto refused = net::refuseClearSetting(key, value, "the kit's pages carry tokens only over TLS"))
      return refused;
  }
  return std::nullopt;
}

}  // namespace WBSDKHosts
