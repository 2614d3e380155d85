#pragma once
// The deployment settings (base::Settings) the QQ kits read, declared once, with the values shipped
// when the settings give none. Hosts are origins ("scheme://host[:port]", no trailing "/"). The
// statistics services are plain HTTP; every page origin that acts on the kits or receives a token (the
// login, share, web-widget, upload and open API hosts) is https, and a setting that names one of them
// over plain http is refused when the kit is set up (qqCheckPageTransport, net::refuseClearSetting).
// Whatever writes a settings file for the app (the hotspot world, the tests) uses these names.

#include <optional>
#include <string>

// The QQ Connect open API host over TLS: the policy CGI, the share preview's upload and the browser
// share's pages, which send the user back to the app with the share's result.
inline constexpr const char* kQQOpenApiOriginSetting = "qq_open_api_origin";
inline constexpr const char* kQQOpenApiOriginDefault = "https://openmobile.rezevaz.com";
// The share service host over TLS: the share-limit CGI and the share pages' upload bridge, which
// receives the user's token.
inline constexpr const char* kQQShareOriginSetting = "qq_share_origin";
inline constexpr const char* kQQShareOriginDefault = "https://fusion.rezevaz.com";
// The action report service ("/report/report").
inline constexpr const char* kQQActionReportOriginSetting = "qq_action_report_origin";
inline constexpr const char* kQQActionReportOriginDefault = "http://analy.rezevaz.com";
// The statistics service ("/cgi-bin/appstage/mstats_report").
inline constexpr const char* kQQStatsReportOriginSetting = "qq_stats_report_origin";
inline constexpr const char* kQQStatsReportOriginDefault = "http://appsupport.rezevaz.com";
// The speed-report service of the code reports ("/code.cgi") and the domain those reports name.
inline constexpr const char* kQQCodeReportOriginSetting = "qq_code_report_origin";
inline constexpr const char* kQQCodeReportOriginDefault = "http://isdspeed.rezevaz.com";
inline constexpr const char* kQQCodeReportDomainSetting = "qq_code_report_domain";
inline constexpr const char* kQQCodeReportDomainDefault = "openmobile.rezevaz.com";
// The presence service of the online-status query ("/getonline").
inline constexpr const char* kQQPresenceOriginSetting = "qq_presence_origin";
inline constexpr const char* kQQPresenceOriginDefault = "http://webpresence.rezevaz.com";
// The vendor's web host name (over TLS), the login facade's OAuth redirect host.
inline constexpr const char* kQQWebHostSetting = "qq_web_host";
inline constexpr const char* kQQWebHostDefault = "www.rezevaz.com";
// The salt of the session digest (localEncrytedToken): plain texts put before and after the session
// values, never a format.
inline constexpr const char* kQQTokenSaltPrefixSetting = "qq_token_salt_prefix";
inline constexpr const char* kQQTokenSaltPrefixDefault = "mervolt&kit&plmnb***58203%%";
inline constexpr const char* kQQTokenSaltSuffixSetting = "qq_token_salt_suffix";
inline constexpr const char* kQQTokenSaltSuffixDefault = "pzone7.2";

// The login hosts (https origins): the OAuth pages and the open-id query ("/oauth2.0/m_authorize",
// "/oauth2.0/m_me"), the page host that keeps the encrypted token in its local storage, and the host
// of the login callback a browser returns to ("rezevaz<app id>://<host>/...").
inline constexpr const char* kQQOAuthOriginSetting = "qq_oauth_origin";
inline constexpr const char* kQQOAuthOriginDefault = "https://openmobile.rezevaz.com";
inline constexpr const char* kQQTokenPageOriginSetting = "qq_token_page_origin";
inline constexpr const char* kQQTokenPageOriginDefault = "https://qzs.rezevaz.com";
inline constexpr const char* kQQLoginCallbackHostSetting = "qq_login_callback_host";
inline constexpr const char* kQQLoginCallbackHostDefault = "tauth.rezevaz.com";

// The Open API host over TLS: the facade's Open API calls ("<origin>/<cgi path>", with an skey
// session "<origin>/api/<cgi path>"), its graph and method-name requests and the cloud store's CGIs
// ("<origin>/weiyun/<path>").
inline constexpr const char* kQQGraphOriginSetting = "qq_graph_origin";
inline constexpr const char* kQQGraphOriginDefault = "https://graph.rezevaz.com";
// The mobile Open API host over TLS: the microblog CGIs ("<origin>/t/<path>").
inline constexpr const char* kQQMobileOpenApiOriginSetting = "qq_mobile_open_api_origin";
inline constexpr const char* kQQMobileOpenApiOriginDefault = "https://openmobile.rezevaz.com";

// The setting's text; `fallback` when the settings have none (or an empty one).
std::string qqSetting(const char* key, const char* fallback);

// ---- The kits' web pages
// The web-widget host of the SDK share pages ("/open/connect/widget/mobile/..."), over TLS: the page's
// address carries the user's token.
inline constexpr const char* kQQWebWidgetOriginSetting = "qq_web_widget_origin";
inline constexpr const char* kQQWebWidgetOriginDefault = "https://qzs.rezevaz.com";
// The authorisation host name ("host" or "host:port", reached over TLS): the host of every web-share
// result URL and of the web login's page.
inline constexpr const char* kQQAuthHostSetting = "qq_auth_host";
inline constexpr const char* kQQAuthHostDefault = "openmobile.rezevaz.com";
// Whether the URL is an https page (net::mayCarrySecret) on one of the vendor's page origins from the
// settings (the open API, share, web-widget and login origins; the web and authorisation hosts over
// https), compared by scheme, host and port. The kits' page bridges answer only such pages: a plain-http
// page is whatever the network wants it to be.
bool isQQVendorPageURL(const std::string& url);
// At the kit's set-up: none when every page origin that acts or receives a token (the login, token
// page, share, web-widget and open API settings) is https; else the message that names the first setting that
// is not (the kit is then not set up).
std::optional<std::string> qqCheckPageTransport();
