/*
 * Keeps one process-wide account record behind a recursive mutex, and implements the static
 * accessors, the authentication exchange and the reply helpers of HCCloudFilesRequest. Each
 * accessor takes its own reference to the shared record before locking, reads or writes one field,
 * and returns strings by value. authenticate() builds its request from the record, runs it while
 * holding the lock, and on a 2xx reply overwrites the token and both URLs.
 */
#include "src/Libs/HCHTTP/storage/HCCloudFilesRequest.h"

#include <cstdint>
#include <mutex>

#include "platform/base/format.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "src/Libs/HCHTTP/transfer/HCReplyCount.h"

namespace {

// The process-wide account; a restart of the app forgets it.
struct Account {
  // Recursive because authenticate() calls authenticationRequest() and authenticationHost(), which
  // lock again while it already holds the lock.
  std::recursive_mutex mu;
  std::string username, apiKey, authToken, storageURL, cdnManagementURL;
  std::optional<std::string> authHost;
};
constinit base::SharedInstance<Account> gAccount;

// Each member function holds its own reference, so a reset meanwhile cannot free what it uses.
std::shared_ptr<Account> account() {
  return gAccount.get();
}

}  // namespace

HCCloudFilesRequest::HCCloudFilesRequest(Passkey key, std::optional<base::URL> url)
    : HCHTTPRequest(key, std::move(url)) {}

std::string HCCloudFilesRequest::username() {
  auto a = account();
  std::lock_guard lock(a->mu);
  return a->username;
}

void HCCloudFilesRequest::setUsername(std::string username) {
  auto a = account();
  std::lock_guard lock(a->mu);
  a->username = std::move(username);
}

std::string HCCloudFilesRequest::apiKey() {
  auto a = account();
  std::lock_guard lock(a->mu);
  return a->apiKey;
}

void HCCloudFilesRequest::setApiKey(std::string apiKey) {
  auto a = account();
  std::lock_guard lock(a->mu);
  a->apiKey = std::move(apiKey);
}

std::string HCCloudFilesRequest::authToken() {
  auto a = account();
  std::lock_guard lock(a->mu);
  return a->authToken;
}

std::string HCCloudFilesRequest::storageURL() {
  auto a = account();
  std::lock_guard lock(a->mu);
  return a->storageURL;
}

std::string HCCloudFilesRequest::cdnManagementURL() {
  auto a = account();
  std::lock_guard lock(a->mu);
  return a->cdnManagementURL;
}

std::string HCCloudFilesRequest::authenticationHost() {
  {
    auto a = account();
    std::lock_guard lock(a->mu);
    if (a->authHost) return *a->authHost;
  }
  return base::Settings::shared()->string(kCloudFilesAuthHostSetting).value_or("");
}

void HCCloudFilesRequest::setAuthenticationHost(std::optional<std::string> host) {
  auto a = account();
  std::lock_guard lock(a->mu);
  a->authHost = std::move(host);
}

std::shared_ptr<HCHTTPRequest> HCCloudFilesRequest::authenticationRequest() {
  auto a = account();
  std::lock_guard lock(a->mu);
  auto r =
      HCHTTPRequest::requestWithURL(base::URL::parse(base::format("https://%@/v1.0", authenticationHost())));
  r->addRequestHeader("X-Auth-User", a->username);
  r->addRequestHeader("X-Auth-Key", a->apiKey);
  return r;
}

base::ErrorPtr HCCloudFilesRequest::authenticate() {
  auto a = account();
  std::lock_guard lock(a->mu);
  auto r = authenticationRequest();
  r->startSynchronous();
  // A transport error is returned as it is, before any status check.
  if (auto error = r->error()) return error;
  int status = r->responseStatusCode();
  // Example: 401 gives "Authentication failed (HTTP status 401)"; 204 passes.
  if (status < 200 || status > 299) {
    return hchttp::makeError(HCAuthenticationErrorType,
                             base::format("Authentication failed (HTTP status %d)", status));
  }
  HCHeaderMap headers = r->responseHeaders();
  // A 2xx reply that lacks one of these headers still succeeds and stores an empty string for it.
  a->authToken = headers.get("X-Auth-Token").value_or("");
  a->storageURL = headers.get("X-Storage-Url").value_or("");
  // The two spellings are tried in turn; when neither is present the CDN URL becomes empty.
  a->cdnManagementURL =
      headers.get("X-CDN-Management-Url").value_or(headers.get("X-Cdn-Management-Url").value_or(""));
  return nullptr;
}

std::optional<base::Date> HCCloudFilesRequest::dateFromString(std::string_view text) {
  // Each thread builds its own formatter once, on first use, so no formatter is shared between
  // threads or rebuilt per call; "2009-02-03T05:26:32.612278" reads as that UTC time.
  thread_local base::DateFormatter formatter("yyyy-MM-dd'T'H:mm:ss.SSSSSS", base::TimeZone::utc());
  return formatter.dateFromString(text);
}

std::string HCCloudFilesRequest::headerText(std::string_view name, std::string_view fallback) const {
  HCHeaderMap headers = responseHeaders();
  if (auto v = headers.get(name)) return *v;
  // An empty fallback means there is none; otherwise it is looked up only when the first name is
  // missing.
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
  // "/" is escaped here so a container name stays one URL segment; escapePath leaves "/" out of
  // the set so paths keep their separators.
  return base::percentEscape(name, nullptr, "/?#;%");
}

std::string HCCloudFilesRequest::escapePath(std::string_view path) {
  return base::percentEscape(path, nullptr, "?#;%");
}
