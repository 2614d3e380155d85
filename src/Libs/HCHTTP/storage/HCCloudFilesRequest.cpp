#include "src/Libs/HCHTTP/storage/HCCloudFilesRequest.h"

#include <cstdint>
#include <mutex>

#include "platform/base/format.h"
#include "platform/base/settings.h"
#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/transfer/HCReplyCount.h"

namespace {

struct Account {
  std::recursive_mutex mu;
  std::string username, apiKey, authToken, storageURL, cdnManagementURL;
  std::optional<std::string> authHost;
};

Account& account() {
  static Account* a = new Account;  // never destroyed: requests may outlive static destruction
  return *a;
}

}  // namespace

HCCloudFilesRequest::HCCloudFilesRequest(Passkey key, std::optional<base::URL> url)
    : HCHTTPRequest(key, std::move(url)) {}

std::string HCCloudFilesRequest::username() {
  std::lock_guard lock(account().mu);
  return account().username;
}

void HCCloudFilesRequest::setUsername(std::string username) {
  std::lock_guard lock(account().mu);
  account().username = std::move(username);
}

std::string HCCloudFilesRequest::apiKey() {
  std::lock_guard lock(account().mu);
  return account().apiKey;
}

void HCCloudFilesRequest::setApiKey(std::string apiKey) {
  std::lock_guard lock(account().mu);
  account().apiKey = std::move(apiKey);
}

std::string HCCloudFilesRequest::authToken() {
  std::lock_guard lock(account().mu);
  return account().authToken;
}

std::string HCCloudFilesRequest::storageURL() {
  std::lock_guard lock(account().mu);
  return account().storageURL;
}

std::string HCCloudFilesRequest::cdnManagementURL() {
  std::lock_guard lock(account().mu);
  return account().cdnManagementURL;
}

std::string HCCloudFilesRequest::authenticationHost() {
  {
    std::lock_guard lock(account().mu);
    if (account().authHost) return *account().authHost;
  }
  return base::Settings::shared()->string(kCloudFilesAuthHostSetting).value_or("");
}

void HCCloudFilesRequest::setAuthenticationHost(std::optional<std::string> host) {
  std::lock_guard lock(account().mu);
  account().authHost = std::move(host);
}

std::shared_ptr<HCHTTPRequest> HCCloudFilesRequest::authenticationRequest() {
  std::lock_guard lock(account().mu);
  auto r =
      HCHTTPRequest::requestWithURL(base::URL::parse(base::format("https://%@/v1.0", authenticationHost())));
  r->addRequestHeader("X-Auth-User", account().username);
  r->addRequestHeader("X-Auth-Key", account().apiKey);
  return r;
}

base::ErrorPtr HCCloudFilesRequest::authenticate() {
  std::lock_guard lock(account().mu);
  auto r = authenticationRequest();
  r->startSynchronous();
  if (auto error = r->error()) return error;
  int status = r->responseStatusCode();
  if (status < 200 || status > 299) {
    return hchttp::makeError(HCAuthenticationErrorType,
                             base::format("Authentication failed (HTTP status %d)", status));
  }
  HCHeaderMap headers = r->responseHeaders();
  account().authToken = headers.get("X-Auth-Token").value_or("");
  account().storageURL = headers.get("X-Storage-Url").value_or("");
  account().cdnManagementURL =
      headers.get("X-CDN-Management-Url").value_or(headers.get("X-Cdn-Management-Url").value_or(""));
  return nullptr;
}

std::optional<base::Date> HCCloudFilesRequest::dateFromString(std::string_view text) {
  thread_local base::DateFormatter formatter("yyyy-MM-dd'T'H:mm:ss.SSSSSS", base::TimeZone::utc());
  return formatter.dateFromString(text);
}

std::string HCCloudFilesRequest::headerText(std::string_view name, std::string_view fallback) const {
  HCHeaderMap headers = responseHeaders();
  if (auto v = headers.get(name)) return *v;
  if (!fallback.empty()) {
    if (auto v = headers.get(fallback)) return *v;
  }
  return {};
}

uint64_t HCCloudFilesRequest::headerCount(std::string_view name, std::string_view fallback) const {
  return countFromString(headerText(name, fallback));
}

uint64_t HCCloudFilesRequest::countFromString(std::string_view text) {
  return hchttp::replyCount(text);
}

std::string HCCloudFilesRequest::escapeName(std::string_view name) {
  return base::percentEscape(name, nullptr, "/?#;%");
}

std::string HCCloudFilesRequest::escapePath(std::string_view path) {
  return base::percentEscape(path, nullptr, "?#;%");
}
