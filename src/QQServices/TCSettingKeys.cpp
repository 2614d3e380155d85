/*
 * Reads the QQ kits' deployment settings with their shipped fallbacks, and builds two checks on
 * them. One check asks whether a page URL lies on one of the vendor's page origins. The other asks
 * whether every page origin that acts or receives a token is https. Each call reads
 * base::Settings::shared() again, so a changed setting counts from the next call on.
 */
#include "src/QQServices/TCSettingKeys.h"

#include <vector>

#include "platform/base/format.h"
#include "platform/base/settings.h"
#include "platform/base/url.h"
#include "platform/net/url_connection.h"

std::string qqSetting(const char* key, const char* fallback) {
  auto settings = base::Settings::shared();
  if (settings) {
    // An empty text counts as unset, so a blank setting gives the shipped value rather than an
    // empty origin.
    if (auto text = settings->string(key); text && !text->empty()) return *text;
  }
  return fallback;
}

bool isQQVendorPageURL(const std::string& url) {
  auto parsed = base::URL::parse(url);
  if (!parsed || !net::mayCarrySecret(*parsed)) return false;
  const std::vector<std::string> origins = {
      qqSetting(kQQOpenApiOriginSetting, kQQOpenApiOriginDefault),
      qqSetting(kQQShareOriginSetting, kQQShareOriginDefault),
      qqSetting(kQQWebWidgetOriginSetting, kQQWebWidgetOriginDefault),
      qqSetting(kQQOAuthOriginSetting, kQQOAuthOriginDefault),
      "https://" + qqSetting(kQQWebHostSetting, kQQWebHostDefault),
      "https://" + qqSetting(kQQAuthHostSetting, kQQAuthHostDefault),
  };
  return net::originMatches(origins, *parsed);
}

std::optional<std::string> qqCheckPageTransport() {
  const struct {
    const char* key;
    const char* fallback;
  } pages[] = {
      {kQQOAuthOriginSetting, kQQOAuthOriginDefault},
      {kQQTokenPageOriginSetting, kQQTokenPageOriginDefault},
      {kQQShareOriginSetting, kQQShareOriginDefault},
      {kQQWebWidgetOriginSetting, kQQWebWidgetOriginDefault},
      {kQQOpenApiOriginSetting, kQQOpenApiOriginDefault},
  };
  // The settings are checked in the array's order, and the first refusal is returned; the settings
  // after it are not looked at.
  for (const auto& page : pages) {
    if (auto refused = net::refuseClearSetting(page.key, qqSetting(page.key, page.fallback),
                                               "the kit's pages act and receive tokens only over TLS"))
      return refused;
  }
  return std::nullopt;
}
