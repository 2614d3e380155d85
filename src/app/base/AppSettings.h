#pragma once
// AppSettings: the deployment values of the app shell, read from the settings file
// (base::Settings) at each use; nothing of the kind is compiled in. A missing or malformed value is
// logged and answers none: whatever needed it is not done (no kit registered, no URL routed to that
// kit, no web page opened, no payment signed).
//
//   "wechat_app_id"       the WeChat app id ("wx" and 16 hex digits): registration and reply scheme
//   "qq_app_id"           the QQ app id in decimal; the reply scheme is "QQ" and it as 8 hex digits
//   "weibo_app_key"       the Weibo app key; the reply scheme is "wb" and the key
//   "wechat_merchant_id"  the merchant id of WeChat payments
//   "wechat_prepay_id"    the prepay id of the WeChat payment request
//   "campaign_base_url"   the campaign web pages' base URL (no path)
//   "member_base_url"     the member web pages' base URL (no path)
//   "mobile_site_url"     the root of the mobile web site (no trailing "/")
//   "service_hosts"       the service's own web origins ("http://host:port"; an entry without a scheme,
//                         "host" or "host:port", is an http origin)
//   "customer_service_phone"  the customer-service number (digits)
//   "wechat_public_account"   the WeChat public-account id
//   "share_download_url"  the app's download page that the shares link to
//   "share_logo_url"      the logo (PNG) the shares carry
//   "weibo_redirect_uri"  the address registered for the Weibo app key
//   "register_base_url"   the registration page's base URL (no path), for invitations
//
// Any thread.

#include <optional>
#include <string>
#include <vector>

#include "src/Config/SettingKeys.h"

class AppSettings {
 public:
  static std::optional<std::string> weChatAppId();
  static std::optional<std::string> weiboAppKey();
  // "QQ" and the QQ app id as 8 upper-case hex digits; none when the id is missing or is no
  // decimal number of at most 32 bits.
  static std::optional<std::string> qqReplyScheme();
  // "wb" and the Weibo app key.
  static std::optional<std::string> weiboReplyScheme();
  static std::optional<std::string> weChatMerchantId();
  static std::optional<std::string> weChatPrepayId();
  static std::optional<std::string> campaignBaseURL();
  static std::optional<std::string> memberBaseURL();
  static std::optional<std::string> mobileSiteURL();
  // The service's own web origins, each "scheme://host[:port]" (compared with net::originMatches:
  // scheme, host and port). Empty when none is configured: no page is a service page then.
  static std::vector<std::string> serviceOrigins();
  // Digits only; none otherwise.
  static std::optional<std::string> customerServicePhone();
  static std::optional<std::string> weChatPublicAccount();
  static std::optional<std::string> shareDownloadURL();
  static std::optional<std::string> shareLogoURL();
  static std::optional<std::string> weiboRedirectURI();
  static std::optional<std::string> registerBaseURL();
};
