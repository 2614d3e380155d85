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
