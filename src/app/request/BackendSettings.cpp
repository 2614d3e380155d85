/*
 * Decides where back-end calls go by reading each URL from the shared deployment settings at the
 * time of the call, and which origins may receive the identity headers. The per-setting accessors
 * go through read, which uses required; backendOrigins instead reads the four back-end keys
 * quietly and keeps only those that are set. identityOrigins and mayCarryIdentity both rest on one
 * TLS test, net::mayCarrySecret, so the back-end calls and the web screen's pages get the same
 * answer. checkTransport runs the transport check over the back-end keys and then over the service
 * origins, and returns the first refusal.
 */
#include "src/app/request/BackendSettings.h"

#include "platform/base/format.h"
#include "platform/base/settings.h"
#include "platform/base/strings.h"
#include "platform/net/url_connection.h"

namespace {

// The four settings whose origins count as the back end's own. The probe, portal entry, payment
// and static host settings are not listed, so their hosts never receive identity headers.
constexpr const char* kBackendKeys[] = {kAccountsBaseURLSetting, kPortalBaseURLSetting,
                                        kCampaignBaseURLSetting, kConfigServerURLSetting};

std::optional<std::string> read(const char* key) {
  return base::Settings::shared()->required(key);
}

// The one decision the kits ask as well (net::mayCarrySecret): over TLS, an https URL with a host.
bool overTLS(const base::URL& url) {
  return net::mayCarrySecret(url);
}

bool overTLS(const std::string& text) {
  return net::mayCarrySecret(text);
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

std::vector<std::string> BackendSettings::backendOrigins() {
  std::vector<std::string> origins;
  auto settings = base::Settings::shared();
  // Read without the missing-value log line: this runs for every request.
  for (const char* key : kBackendKeys)
    if (auto text = settings->string(key)) origins.push_back(*text);
  return origins;
}

std::vector<std::string> BackendSettings::identityOrigins(const std::vector<std::string>& origins) {
  std::vector<std::string> secure;
  for (const auto& entry : origins)
    if (overTLS(entry)) secure.push_back(entry);
  return secure;
}

bool BackendSettings::mayCarryIdentity(const base::URL& url, const std::vector<std::string>& origins) {
  // An origin matches only one of its own scheme: once the URL is https, so is the origin it matches.
  return overTLS(url) && net::originMatches(origins, url);
}

// Back-end keys are checked before the service origins, so when both are plain http the message
// names a back-end setting. An unset key is skipped here, not refused.
std::optional<std::string> BackendSettings::checkTransport(const std::vector<std::string>& serviceOrigins) {
  auto settings = base::Settings::shared();
  for (const char* key : kBackendKeys) {
    if (auto text = settings->string(key))
      if (auto refused = net::refuseClearSetting(key, *text, "the back end is reached only over TLS"))
        return refused;
  }
  for (const auto& origin : serviceOrigins)
    if (!overTLS(origin))
      return base::format(
          "the setting %s names an origin that is not https (%@): the service's pages are reached only over "
          "TLS",
          kServiceHostsSetting, origin);
  return std::nullopt;
}
