#pragma once
// Where the Weibo kit's calls and pages go: a path under one of the configured servers
// (WBSettingKeys.h), each falling back to the Open API URL when its own setting is absent.

#include <string>
#include <string_view>

namespace WBSDKHosts {

// The server's base URL ending in "/", or empty when neither it nor the Open API URL is configured.
std::string baseURL(const char* setting);
// baseURL(setting) + path; empty when there is no base.
std::string urlFor(const char* setting, std::string_view path);

}  // namespace WBSDKHosts
