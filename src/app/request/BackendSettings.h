#pragma once
// BackendSettings: where the app's back-end calls go, read from the deployment settings
// (base::Settings) at the time of each call; nothing of the kind is compiled in. A missing value is
// logged and answers none: the call is then not made (its notification arrives without an object).
//
//   accounts base URL         "https://<accounts host>"             (no path)
//   portal client base URL    "https://<portal host>/api"
//   campaign base URL         "https://<campaign host>"             (no path)
//   configuration server URL  "https://<host>:9527/api2/network/get_cfgserver"
//   probe URL                 "http://<public site>"                (no path)
//   portal entry prefix       "http://<portal entry host>?" (what a WeChat hotspot's redirect
//                             begins with)
//   payment callback URL      the order-update URL of the payment template
//   payment proxy node        the node identifier of the payment template
//   static host URL           "http://<static web host>"            (no path; the speed test's file)
//
// The four back-end URLs above receive the app's identity headers, so they are https: the identity
// travels only over TLS (checkTransport refuses settings that say otherwise, at start).
//
// Any thread.

#include <optional>
#include <string>
#include <vector>

#include "platform/base/url.h"
#include "src/Config/SettingKeys.h"

class BackendSettings {
 public:
  static std::optional<std::string> accountsBaseURL();
  static std::optional<std::string> portalBaseURL();
  static std::optional<std::string> campaignBaseURL();
  static std::optional<std::string> configServerURL();
  static std::optional<std::string> probeURL();
  static std::optional<std::string> portalEntryPrefix();
  static std::optional<std::string> paymentCallbackURL();
  static std::optional<std::string> paymentProxyNode();
  static std::optional<std::string> staticHostURL();

  // The back end's own origins the settings name: the accounts, portal client, campaign and
  // configuration servers' URLs (those that are set). The probe site, the static host and whatever a
  // reply or a hotspot names are not among them.
  static std::vector<std::string> backendOrigins();

  // The one answer to "may a request to `url` carry the app's identity headers" ("Authorization",
  // "X-CLIENT-ID", "X-Proxy-Node"), for the back-end calls and the web screen's pages alike: only
  // when it goes over TLS ("https") to one of `origins` (base::sameOrigin: scheme, host and port;
  // each entry a URL whose path does not count). Plain http never carries them, whatever the origin.
  static bool mayCarryIdentity(const base::URL& url, const std::vector<std::string>& origins);
  // The entries of `origins` that may receive the identity headers: those served over TLS.
  static std::vector<std::string> identityOrigins(const std::vector<std::string>& origins);

  // At start: none when the back end's URLs and the service's web origins (AppSettings::serviceOrigins,
  // the "service_hosts" setting) are all https; else the message that names the first setting that is
  // not (the run stops with it).
  static std::optional<std::string> checkTransport(const std::vector<std::string>& serviceOrigins);
};
