#pragma once
// HCCloudFilesRequest: the base of the requests that speak the Cloud Files storage and CDN interface.
// It holds, for the whole process, the account's credentials (set by the caller; none is stored by
// the system) and what authentication yields: the token every other request carries as
// "X-Auth-Token", the storage URL and the CDN management URL. A restart of the app
// (base::resetSharedInstances) forgets all of them.
//
// authenticate() blocks the calling thread while it sends a GET to the authentication endpoint:
// "https://<host>/v1.0", the host from setAuthenticationHost() or else the setting
// "cloudfiles_auth_host". It succeeds only on a 2xx reply; after any failure the earlier token and
// URLs stay.
//
// Each request copies the token current when it is made: authenticate first. Requests run and
// report like any request (configured on the caller's thread, reported on the main thread).
//
// Locking: the process-wide values are read and written under one recursive lock, which
// authenticate() holds for the whole exchange.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/date.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

// The settings key of the authentication endpoint's host ("host" or "host:port").
inline constexpr const char* kCloudFilesAuthHostSetting = "cloudfiles_auth_host";

class HCCloudFilesRequest : public HCHTTPRequest {
 public:
  HCCloudFilesRequest(Passkey, std::optional<base::URL> url);

  // ---- Process-wide ----
  static std::string username();
  static void setUsername(std::string username);
  static std::string apiKey();
  static void setApiKey(std::string apiKey);
  static std::string authToken();
  static std::string storageURL();
  static std::string cdnManagementURL();
  // The authentication endpoint's host: the one set here, else the setting; empty without either.
  static std::string authenticationHost();
  static void setAuthenticationHost(std::optional<std::string> host);

  // A GET of the authentication endpoint with "X-Auth-User" and "X-Auth-Key".
  static std::shared_ptr<HCHTTPRequest> authenticationRequest();
  // Runs authenticationRequest() synchronously and keeps the token and URLs of a 2xx reply. Answers
  // the request's error, an error of code 3 for another status, or none on success.
  static base::ErrorPtr authenticate();

  // A count of a reply as a 64-bit number (sizes pass 4 GiB); 0 when there is none.
  static uint64_t countFromString(std::string_view text);
  // "yyyy-MM-dd'T'H:mm:ss.SSSSSS" of a listing, read as UTC; none for another text.
  static std::optional<base::Date> dateFromString(std::string_view text);

 protected:
  // A request of class T for `base` + `rest` with the method and the current token; a text that is
  // no URL leaves the request without one (it then fails with code 5).
  template <class T>
  static std::shared_ptr<T> makeRequest(std::string method, const std::string& text) {
    auto r = std::make_shared<T>(Passkey{}, base::URL::parse(text));
    r->setRequestMethod(std::move(method));
    r->addRequestHeader("X-Auth-Token", authToken());
    return r;
  }
  // A reply header as a 64-bit count (0 when absent or not a number); the first name, else the second.
  uint64_t headerCount(std::string_view name, std::string_view fallback = {}) const;
  std::string headerText(std::string_view name, std::string_view fallback = {}) const;
  // A container name, or an object path segment by segment ("/" kept), escaped for the URL.
  static std::string escapeName(std::string_view name);
  static std::string escapePath(std::string_view path);
};
