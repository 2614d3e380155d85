#include "src/app/request/BackendSettings.h"

#include "platform/base/settings.h"

namespace {

std::optional<std::string> read(const char* key) {
  return base::Settings::shared()->required(key);
}

}  // namespace

std::optional<std::string> BackendSettings::accountsBaseURL() {
  return read(kAccountsBaseURLSetting);
}
std::optional<std::string> BackendSettings::portalBaseURL() {
  return read(kPortalBaseURLSetting);
}
std::optional<std::string> BackendSettings::campaignBaseURL() {
  return read(kCampaignBaseURLSetting);
}
std::optional<std::string> BackendSettings::configServerURL() {
  return read(kConfigServerURLSetting);
}
std::optional<std::string> BackendSettings::probeURL() {
  return read(kProbeURLSetting);
}
std::optional<std::string> BackendSettings::portalEntryPrefix() {
  return read(kPortalEntryPrefixSetting);
}
std::optional<std::string> BackendSettings::paymentCallbackURL() {
  return read(kPaymentCallbackURLSetting);
}
std::optional<std::string> BackendSettings::paymentProxyNode() {
  return read(kPaymentProxyNodeSetting);
}
std::optional<std::string> BackendSettings::staticHostURL() {
  return read(kStaticHostURLSetting);
}

bool BackendSettings::isBackendURL(const base::URL& url) {
  auto settings = base::Settings::shared();
  for (const char* key :
       {kAccountsBaseURLSetting, kPortalBaseURLSetting, kCampaignBaseURLSetting, kConfigServerURLSetting}) {
    // Read without the missing-value log line: this runs for every request.
    auto text = settings->string(key);
    auto origin = text ? base::URL::parse(*text) : std::nullopt;
    if (origin && base::sameOrigin(*origin, url)) return true;
  }
  return false;
}
