#pragma once
// HCHTTPProcessWide: the class-wide half of HCHTTPRequest, what every request of the process shares:
// the shared queue and defaults, the network activity indicator, the connection pool's numbers, the
// default download cache, the session and permanent credential stores, the session cookies, the
// bandwidth meter and mobile-data throttling, the device facts of the User-Agent, and the parsing
// helpers requests and caches use. HCHTTPRequest derives from it, so each is called as
// HCHTTPRequest::name(...).
//
// Every member is static and may be called from any thread; each part of the shared state is kept
// under its own named lock (HCHTTPRequestShared.h), made once and never destroyed, so a request
// finishing during exit still finds it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/operation_queue.h"
#include "platform/net/cookie_store.h"
#include "src/Libs/HCHTTP/request/HCCacheDelegate.h"
#include "src/Libs/HCHTTP/request/HCHTTPAuthController.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestDelegate.h"
#include "src/Libs/HCHTTP/transfer/HCStringEncoding.h"

class HCHTTPRequest;

class HCHTTPProcessWide {
 public:
  // ---- Main-thread services (for subclasses, queues and progress indicators) ----
  // Runs the block on the main thread: at once when called there, else queued without waiting.
  static void performBlockOnMainThread(std::function<void()> block);
  // Sets the indicator to progress/total on the main thread, under the progress lock (0 when total is
  // 0); nothing when the indicator is gone by then.
  static void updateProgressIndicator(const std::weak_ptr<HCProgressDelegate>& indicator, uint64_t progress,
                                      uint64_t total);

  // ---- Process-wide ----
  static base::OperationQueue& sharedQueue();
  static double defaultTimeOutSeconds();
  static void setDefaultTimeOutSeconds(double seconds);
  // Built once from the app package's Info values and the device; none without an app name.
  static std::optional<std::string> defaultUserAgentString();
  static void setDefaultUserAgentString(std::optional<std::string> userAgent);
  // The MIME type for a file's extension; none when no file is there.
  static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
  static void setShouldUpdateNetworkActivityIndicator(bool update);
  static bool isNetworkInUse();
  static bool isNetworkActivityIndicatorVisible();
  // Where the indicator's visibility goes; none (the default): the platform application's.
  static void setNetworkActivityIndicatorSink(std::function<void(bool visible)> sink);
  // Whether the platform runs background tasks (a request then may continue in the background).
  static bool isMultitaskingSupported();
  // The number of connection records in the pool (tests and diagnostics).
  static size_t persistentConnectionCount();
  static void expirePersistentConnections();

  // The download cache every new request starts with (none by default).
  static std::shared_ptr<HCCacheDelegate> defaultCache();
  static void setDefaultCache(std::shared_ptr<HCCacheDelegate> cache);

  // Session credential stores (under the session-credentials lock), one record per protection space:
  // a record stored for a server replaces the one for the same origin of its URL (scheme, host, port)
  // and the same realm; a proxy record the one for the same proxy host, port and realm. Removing drops
  // the records of the record's space holding its credentials (a record whose realm is unknown is in
  // every realm of its origin or proxy).
  static std::vector<HCSessionCredentials> sessionCredentialsStore();
  static std::vector<HCSessionCredentials> sessionProxyCredentialsStore();
  static void storeAuthenticationCredentialsInSessionStore(HCSessionCredentials record);
  static void storeProxyAuthenticationCredentialsInSessionStore(HCSessionCredentials record);
  static void removeAuthenticationCredentialsFromSessionStore(const HCSessionCredentials& record);
  static void removeProxyAuthenticationCredentialsFromSessionStore(const HCSessionCredentials& record);

  // The permanent credential store (the keychain store), keyed by host, port, protocol and realm,
  // or for a proxy by its host, port and realm.
  static void saveCredentials(const HCCredentials& credentials, const std::string& host, int port,
                              const std::string& protocol, const std::string& realm);
  static void saveCredentialsForProxy(const HCCredentials& credentials, const std::string& host, int port,
                                      const std::string& realm);
  static std::optional<HCCredentials> savedCredentialsForHost(const std::string& host, int port,
                                                              const std::string& protocol,
                                                              const std::string& realm);
  static std::optional<HCCredentials> savedCredentialsForProxy(const std::string& host, int port,
                                                               const std::string& protocol,
                                                               const std::string& realm);
  static void removeCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                       const std::string& realm);
  static void removeCredentialsForProxy(const std::string& host, int port, const std::string& realm);
  // Standard Base64 (what a Basic header carries).
  static std::string base64forData(std::string_view data);

  // Session cookies: the cookies every request of this process has received (oldest first), bounded
  // and keyed by domain, path and name as the cookie store keeps them. Setting the list first takes
  // every cookie of the list it replaces out of the shared cookie store (the new ones are not stored);
  // clearSession() does the same, then forgets the session's credentials and the default cache's
  // session-only responses.
  static std::vector<net::Cookie> sessionCookies();
  static void setSessionCookies(std::vector<net::Cookie> cookies);
  static void addSessionCookie(const net::Cookie& cookie);
  static void clearSession();

  // Bandwidth.
  static void incrementBandwidthUsedInLastSecond(unsigned long bytes);
  static unsigned long averageBandwidthUsedPerSecond();
  static unsigned long maxBandwidthPerSecond();
  static void setMaxBandwidthPerSecond(unsigned long bytes);
  static bool isBandwidthThrottled();
  static unsigned long maxUploadReadLength();
  static void setShouldThrottleBandwidthForWWAN(bool throttle);
  static void throttleBandwidthForWWANUsingLimit(unsigned long limit);
  // Whether the phone reaches the internet over mobile data now. Without a probe (the default), a
  // fresh internet-connection Reachability is asked (status ReachableViaWWAN). Either is asked on the
  // thread that calls reachabilityChanged. While mobile-data throttling is on, every reachability
  // change notification calls reachabilityChanged (observed from the thread that switched it on).
  static void setWWANReachabilityProbe(std::function<bool()> probe);
  static void reachabilityChanged();

  // Device facts for the default User-Agent. Without a provider: the device environment's name,
  // system name and version (when it is in the build), and the locale from LANG.
  struct DeviceFacts {
    std::string model, systemName, systemVersion, localeIdentifier;
  };
  static void setDeviceFactsProvider(std::function<DeviceFacts()> provider);

  // The MIME type of a "Content-Type" value (the text before its first ";", trimmed), and in
  // `encoding` the one its "charset" parameter names (the name in any case, the value quoted or not;
  // HCStringEncodingNone without one, or for an unknown name).
  static std::string parseMimeTypeAndEncoding(std::string_view contentType, HCStringEncoding* encoding);

  // Response dates (for a download cache). The date an HTTP date text names, in any of its forms
  // (net::parseHTTPDate), or in the preferred one with the weekday or the seconds missing ("06 Nov
  // 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49 GMT"); none when it names none.
  static std::optional<base::Date> dateFromRFC1123String(std::optional<std::string_view> text);
  // When a response stops being fresh: now + maxAge when maxAge is not 0, else now + the "max-age" of
  // its "Cache-Control", else its "Expires" date; none without any of them.
  static std::optional<base::Date> expiryDateForRequest(const HCHTTPRequest& request, double maxAge);

 protected:
  HCHTTPProcessWide() = default;
};
