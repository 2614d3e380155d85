#include "src/QQServices/TCSettingKeys.h"

#include "platform/base/ascii.h"
#include "platform/base/settings.h"
#include "platform/base/url.h"

std::string qqSetting(const char* key, const char* fallback) {
  auto settings = base::Settings::shared();
  if (settings) {
    if (auto text = settings->string(key); text && !text->empty()) return *text;
  }
  return fallback;
}

namespace {

// "host" or "host:port" of an http(s) URL, lower case, the port always written; empty otherwise.
std::string authorityOf(const std::string& text) {
  auto url = base::URL::parse(text);
  if (!url || url->host().empty()) return {};
  const std::string scheme = base::asciiLower(url->scheme());
  if (scheme != "http" && scheme != "https") return {};
  const int port = url->port().value_or(scheme == "https" ? 443 : 80);
  return base::asciiLower(url->host()) + ":" + std::to_string(port);
}

}  // namespace

bool isQQVendorPageURL(const std::string& url) {
  const std::string authority = authorityOf(url);
  if (authority.empty()) return false;
  const std::string origins[] = {
      qqSetting(kQQOpenApiOriginSetting, kQQOpenApiOriginDefault),
      qqSetting(kQQShareOriginSetting, kQQShareOriginDefault),
      qqSetting(kQQWebWidgetOriginSetting, kQQWebWidgetOriginDefault),
      qqSetting(kQQOAuthOriginSetting, kQQOAuthOriginDefault),
      "http://" + qqSetting(kQQWebHostSetting, kQQWebHostDefault),
      "https://" + qqSetting(kQQWebHostSetting, kQQWebHostDefault),
      "http://" + qqSetting(kQQAuthHostSetting, kQQAuthHostDefault),
      "https://" + qqSetting(kQQAuthHostSetting, kQQAuthHostDefault),
  };
  for (const auto& origin : origins) {
    if (authorityOf(origin) == authority) return true;
  }
  return false;
}
