#pragma once
// The settings the Weibo kit's network and identity read (the deployment's hosts and secrets, never
// compiled in), with the defaults used when a setting is absent.

// The Open API base URL ("https://host[:port]/"); the install-id fetch goes to "oauth2/getaid.json"
// under it.
inline constexpr const char* kWeiboOpenApiURLSetting = "weibo_open_api_url";
// The guest cookie's domain (a leading-dot domain); without it no guest cookie is stored.
inline constexpr const char* kWeiboCookieDomainSetting = "weibo_cookie_domain";
// The request signing salt: 16 lower-case letters and digits.
inline constexpr const char* kWeiboSignSaltSetting = "weibo_sign_salt";
inline constexpr const char* kWeiboDefaultSignSalt = "k2m7q9r4t1w8x5z3";
// The statistics salt mixed into the statistics upload's "sign", with the shipped value as its
// default. Never logged.
inline constexpr const char* kWeiboStatisticsSaltSetting = "weibo_statistics_salt";
inline constexpr const char* kWeiboStatisticsSaltDefault = "hv3nw8ytc5rj1xe2";

// The kit's other servers ("https://host[:port]/"); each falls back to the Open API URL when absent.
// Every call and page that carries a token goes to these, so a deployment gives them as https: a page
// host (authorisation, widget, share) or the Open API URL over plain http refuses the kit's set-up
// (WBSDKHosts::checkPageTransport).
// The upload host takes a status update that carries picture bytes.
inline constexpr const char* kWeiboUploadApiURLSetting = "weibo_upload_api_url";
// The mobile Open API host takes the invitation message.
inline constexpr const char* kWeiboMobileApiURLSetting = "weibo_mobile_api_url";
// The web hosts of the kit's pages: the authorisation page ("oauth2/authorize"), the follow and
// comment widgets and the invitation pages, and the share composer with its picture upload.
inline constexpr const char* kWeiboAuthorizeWebURLSetting = "weibo_authorize_web_url";
inline constexpr const char* kWeiboWidgetWebURLSetting = "weibo_widget_web_url";
inline constexpr const char* kWeiboShareWebURLSetting = "weibo_share_web_url";
// The SMS log-in's agreement pages: the terms' and the privacy page's origins ("http://host[:port]").
inline constexpr const char* kWeiboTermsOriginSetting = "weibo_terms_origin";
inline constexpr const char* kWeiboPrivacyOriginSetting = "weibo_privacy_origin";
