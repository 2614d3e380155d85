#pragma once
// Where the Weibo kit's calls and pages go: a path under one of the configured servers
// (WBSettingKeys.h), each falling back to the Open API URL when its own setting is absent. The pages'
// hosts and that fallback are https: a plain-http one refuses the kit's set-up (checkPageTransport).

#include <optional>
#include <string>
#include <string_view>

namespace WBSDKHosts {

// The server's base URL ending in "/", or empty when neither it nor the Open API URL is configured.
std::string baseURL(const char* setting);
// baseURL(setting) + path; empty when there is no base.
std::string urlFor(const char* setting, std::string_view path);
// At the kit's set-up: none when each page host (the authorisation, widget and share web URLs) and the
// Open API URL they fall back to is absent or https (net::refuseClearSetting); else the message that
// names the first setting that is not. The pages carry the user's token and sign-in answer.
std::optional<std::string> checkPageTransport();

}  // namespace WBSDKHosts
