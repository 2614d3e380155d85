#pragma once
// What the request log may show of a call: the secrets a request or a reply carries are replaced by
// "<not shown>" wherever they appear, so a log handed over for support holds no credential.
//
//  - Headers: Authorization, Proxy-Authorization, Cookie and Set-Cookie.
//  - URLs and form bodies: the values of the fields the one list of secret names names
//    (base::kSecretFields: "token", the gateway's log-in token and the WeChat net token, "auth", the
//    portal's code, "session", the kits' tokens and codes, ...).
//  - JSON replies: the string values of the members that list names ("netToken", "token", ...).
//
// Everything else is shown as it is. The log itself also masks the secret fields of any URL in a
// line, whatever carries it (base::maskQuerySecrets): these are the structured forms a caller knows.
// Pure functions; any thread.

#include <string>
#include <string_view>

#include "platform/base/log_mask.h"

namespace LogMask {

inline constexpr const char* kNotShown = base::kNotShown;

// True for the header names whose values never reach the log (any case).
bool isSecretHeader(std::string_view name);
// An x-www-form-urlencoded text (a form body, a query) with the secret fields' values masked.
std::string maskForm(std::string_view form);
// A URL with the secret fields of its query masked.
std::string maskURL(std::string_view url);
// A JSON text with the secret members' string values masked; the rest byte for byte.
std::string maskJSON(std::string_view text);

}  // namespace LogMask
