#pragma once
// BackendSettings: where the app's back-end calls go, read from the deployment settings
// (base::Settings) at the time of each call; nothing of the kind is compiled in. A missing value is
// logged and answers none: the call is then not made (its notification arrives without an object).
//
//   accounts base URL         "http://<accounts host>"              (no path)
//   portal client base URL    "http://<portal host>/api"
//   campaign base URL         "http://<campaign host>"              (no path)
//   configuration server URL  "http://<host>:9527/api2/network/get_cfgserver"
//   probe URL                 "http://<public site>"                (no path)
//   portal entry prefix       "http://<portal entry host>?" (what a WeChat hotspot's redirect
//                             begins with)
//   payment callback URL      the order-update URL of the payment template
//   payment proxy node        the node identifier of the payment template
//   static host URL           "http://<static web host>"            (no path; the speed test's file)
//
// Any thread.

#include <optional>
#include <string>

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

  // Whether the URL is on one of the back end's own origins (base::sameOrigin: scheme, host and port)
  // the settings name: the accounts, portal client, campaign and configuration servers. The probe site,
  // the static host and whatever a reply or a hotspot names are not.
  static bool isBackendURL(const base::URL& url);
};
