#pragma once
// Every key of the deployment settings file (base::Settings) that the app reads, declared once.
// The readers (BackendSettings, AppSettings, SigningKeys, ZQNetWork) and whatever
// writes a settings file for the app (the hotspot world, the tests) use these names.

// Back end (BackendSettings).
inline constexpr const char* kAccountsBaseURLSetting = "accounts_base_url";
inline constexpr const char* kPortalBaseURLSetting = "portal_base_url";
// The campaign server: the back end's calls and the campaign web pages share its base URL.
inline constexpr const char* kCampaignBaseURLSetting = "campaign_base_url";
inline constexpr const char* kConfigServerURLSetting = "config_server_url";
inline constexpr const char* kProbeURLSetting = "probe_url";
inline constexpr const char* kPortalEntryPrefixSetting = "portal_entry_prefix";
inline constexpr const char* kPaymentCallbackURLSetting = "payment_callback_url";
inline constexpr const char* kPaymentProxyNodeSetting = "payment_proxy_node";
// The static web host that serves the speed test's file.
inline constexpr const char* kStaticHostURLSetting = "static_host_url";

// App shell and kits (AppSettings).
inline constexpr const char* kWeChatAppIdSetting = "wechat_app_id";
inline constexpr const char* kQQAppIdSetting = "qq_app_id";
inline constexpr const char* kWeiboAppKeySetting = "weibo_app_key";
inline constexpr const char* kWeChatMerchantIdSetting = "wechat_merchant_id";
inline constexpr const char* kWeChatPrepayIdSetting = "wechat_prepay_id";
inline constexpr const char* kMemberBaseURLSetting = "member_base_url";
// The root of the service's mobile web site (no trailing "/"): the navigation tab's start page.
inline constexpr const char* kMobileSiteURLSetting = "mobile_site_url";
// The service's own web origins ("http://host:port"; an entry without a scheme is an http origin; an
// array, or a text of entries split at ","): only page requests to them carry the app's identity
// headers, and only links on their pages may act on the app's own addresses.
inline constexpr const char* kServiceHostsSetting = "service_hosts";
// The service's customer-service number (digits) and its WeChat public-account id.
inline constexpr const char* kCustomerServicePhoneSetting = "customer_service_phone";
inline constexpr const char* kWeChatPublicAccountSetting = "wechat_public_account";

// Sharing and invitations (AppSettings): the app's download page, the logo the shares carry (a PNG),
// the address the Weibo log-in returns to and the base URL of the registration page an invitation
// links to.
inline constexpr const char* kShareDownloadURLSetting = "share_download_url";
inline constexpr const char* kShareLogoURLSetting = "share_logo_url";
inline constexpr const char* kWeiboRedirectURISetting = "weibo_redirect_uri";
inline constexpr const char* kRegisterBaseURLSetting = "register_base_url";

// Signing keys (SigningKeys).
inline constexpr const char* kPaymentSignKeySetting = "payment_sign_key";
inline constexpr const char* kMissionSignKeySetting = "mission_sign_key";

// The public host ZQNetWork::isExistenceNetwork() tries.
inline constexpr const char* kReachabilityProbeHostSetting = "reachability_probe_host";

// The usage analytics kit declares its own keys (src/Analytics/STAWXOSettingKeys.h).
