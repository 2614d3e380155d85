#pragma once
// Every key of the deployment settings file (base::Settings) that the app reads, declared once.
// The readers (BackendSettings, AppSettings, SigningKeys, ZQNetWork, the usage analytics) and whatever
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

// Signing keys (SigningKeys).
inline constexpr const char* kPaymentSignKeySetting = "payment_sign_key";
inline constexpr const char* kMissionSignKeySetting = "mission_sign_key";

// The public host ZQNetWork::isExistenceNetwork() tries.
inline constexpr const char* kReachabilityProbeHostSetting = "reachability_probe_host";

// Usage analytics (STAWXODispatcher, STAWXOHelper).
// The report endpoint used when no statReportURL is configured: this value (the deployment's
// analytics host), followed by the report path.
inline constexpr const char* kSTAWXOReportOriginSetting = "analytics_report_origin";
// The text report bodies are enciphered with (its ASCII characters are the key bytes; the report
// server holds the same text). Without it nothing is uploaded.
inline constexpr const char* kSTAWXOReportKeySetting = "analytics_report_key";
