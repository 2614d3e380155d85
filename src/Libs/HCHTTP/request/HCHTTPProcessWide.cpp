// What every request of the process shares: the shared queue and defaults, persistent connections
// and the activity indicator, bandwidth and mobile-data throttling, the credential stores, session
// cookies, the default cache and User-Agent, the main-thread services and the parsing helpers.

#include "src/Libs/HCHTTP/request/HCHTTPProcessWide.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/base64.h"
#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/base/number_text.h"
#include "platform/base/strings.h"
#include "platform/device/environment.h"
#include "platform/net/http_date.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/transfer/HCResponseHead.h"
#include "src/Libs/Reachability/Reachability.h"

using hchttp::detail::Shared;

// Each accessor here reaches the process's single Shared state through Shared::get(), so every
// caller gets the same queue object.
base::OperationQueue& HCHTTPProcessWide::sharedQueue() {
  return Shared::get().queue;
}

// Read and written atomically without a lock, so a new value applies to whatever reads it next.
double HCHTTPProcessWide::defaultTimeOutSeconds() {
  return Shared::get().defaultTimeOutSeconds.load();
}
void HCHTTPProcessWide::setDefaultTimeOutSeconds(double seconds) {
  Shared::get().defaultTimeOutSeconds = seconds;
}

// ---- Persistent connections

size_t HCHTTPProcessWide::persistentConnectionCount() {
  return Shared::get().pool.count();
}

// Expired records are first taken out of the pool as of now, then each one's stream is closed with
// its own stream loop, so closing happens after the records have left the pool.
void HCHTTPProcessWide::expirePersistentConnections() {
  for (auto& r : Shared::get().pool.takeExpired(base::now()))
    hchttp::detail::closeStream(r->stream, r->streamLoop);
}

// ---- The activity count

void HCHTTPProcessWide::setShouldUpdateNetworkActivityIndicator(bool update) {
  Shared::get().activity.setShouldUpdateIndicator(update);
}

bool HCHTTPProcessWide::isNetworkInUse() {
  return Shared::get().activity.isNetworkInUse();
}

bool HCHTTPProcessWide::isNetworkActivityIndicatorVisible() {
  return Shared::get().activity.isIndicatorVisible();
}

void HCHTTPProcessWide::setNetworkActivityIndicatorSink(std::function<void(bool visible)> sink) {
  Shared::get().activity.setIndicatorSink(std::move(sink));
}

// Fixed answer, whatever the device.
bool HCHTTPProcessWide::isMultitaskingSupported() {
  return true;  // the platform keeps background tasks running
}

// ---- Bandwidth

void HCHTTPProcessWide::incrementBandwidthUsedInLastSecond(unsigned long bytes) {
  // Every bandwidth call below goes straight to the shared meter, which keeps its own rules for
  // averaging and limits.
  Shared::get().bandwidth.add(bytes);
}

unsigned long HCHTTPProcessWide::averageBandwidthUsedPerSecond() {
  return Shared::get().bandwidth.averagePerSecond();
}

unsigned long HCHTTPProcessWide::maxBandwidthPerSecond() {
  return Shared::get().bandwidth.maxPerSecond();
}

void HCHTTPProcessWide::setMaxBandwidthPerSecond(unsigned long bytes) {
  Shared::get().bandwidth.setMaxPerSecond(bytes);
}

bool HCHTTPProcessWide::isBandwidthThrottled() {
  return Shared::get().bandwidth.isThrottled();
}

unsigned long HCHTTPProcessWide::maxUploadReadLength() {
  return Shared::get().bandwidth.maxUploadReadLength();
}

namespace {
// Whether a fresh internet-connection reachability says "through the mobile network".
bool isNetworkReachableViaWWAN() {
  // A new Reachability is made on each call; when none can be made the answer is false, so
  // throttling then treats the network as not mobile.
  auto reachability = Reachability::reachabilityForInternetConnection();
  return reachability && reachability->currentReachabilityStatus() == ReachableViaWWAN;
}

// Watches the internet connection from the calling thread's run loop and re-checks the network
// kind on every change, for as long as mobile-data throttling is on. Observers are added and removed
// outside the bandwidth lock, which the observer itself takes.
void registerForNetworkReachabilityNotifications(Shared& s) {
  {
    // A quick check: when an observer is already registered, nothing more is made.
    std::lock_guard lock(s.bandwidthLock);
    if (s.reachabilityObserver) return;
  }
  // The reachability and observer are made without the lock, because the observer's callback,
  // reachabilityChanged, takes the bandwidth lock itself.
  auto reachability = Reachability::reachabilityForInternetConnection();
  if (reachability) reachability->startNotifier();
  auto observer = base::NotificationCenter::defaultCenter().addObserverForName(
      kReachabilityChangedNotification, base::Value(),
      [](const base::Notification&) { HCHTTPProcessWide::reachabilityChanged(); });
  {
    std::lock_guard lock(s.bandwidthLock);
    // Two threads can both pass the first check. Only the first one to get here stores its pair;
    // the other falls through and removes the observer it made.
    if (!s.reachabilityObserver) {
      s.reachability = std::move(reachability);
      s.reachabilityObserver = std::move(observer);
      return;
    }
  }
  base::NotificationCenter::defaultCenter().removeObserver(observer.get());  // lost a race
}

// Both are moved out under the lock, so a later registration finds no observer and registers
// again. The removal happens after the lock is released, and the reachability is dropped only when
// this function returns.
void unsubscribeFromNetworkReachabilityNotifications(Shared& s) {
  std::shared_ptr<Reachability> reachability;
  std::shared_ptr<const void> observer;
  {
    std::lock_guard lock(s.bandwidthLock);
    reachability = std::move(s.reachability);
    observer = std::move(s.reachabilityObserver);
  }
  if (observer) base::NotificationCenter::defaultCenter().removeObserver(observer.get());
}
}  // namespace

// Switching on goes through the limit form with a fixed limit. Switching off stops watching before
// the mobile-only setting is cleared.
void HCHTTPProcessWide::setShouldThrottleBandwidthForWWAN(bool throttle) {
  if (throttle) {
    throttleBandwidthForWWANUsingLimit(14800);
    return;
  }
  Shared& s = Shared::get();
  unsubscribeFromNetworkReachabilityNotifications(s);
  s.bandwidth.setWWANOnly(false, 0);
}

// The order matters: the limit is set first, then watching starts, then one check runs at once.
// Without that last call, throttling would only follow the current network after the first change
// notification.
void HCHTTPProcessWide::throttleBandwidthForWWANUsingLimit(unsigned long limit) {
  Shared& s = Shared::get();
  s.bandwidth.setWWANOnly(true, limit);
  registerForNetworkReachabilityNotifications(s);
  reachabilityChanged();
}

void HCHTTPProcessWide::setWWANReachabilityProbe(std::function<bool()> probe) {
  Shared& s = Shared::get();
  std::lock_guard lock(s.bandwidthLock);
  // Takes effect on the next reachabilityChanged; any other state of the bandwidth meter is left
  // as it is.
  s.wwanProbe = std::move(probe);
}

void HCHTTPProcessWide::reachabilityChanged() {
  Shared& s = Shared::get();
  std::function<bool()> probe;
  {
    std::lock_guard lock(s.bandwidthLock);
    // The probe is copied under the lock and called outside it, so a slow probe never holds the
    // bandwidth lock.
    probe = s.wwanProbe;
  }
  bool wwan = probe ? probe() : isNetworkReachableViaWWAN();
  // The meter is told whether the network is mobile now; what that means for throttling is up to
  // the meter's own settings.
  s.bandwidth.setThrottledNow(wwan);
}

// ---- Session cookies

std::vector<net::Cookie> HCHTTPProcessWide::sessionCookies() {
  Shared& s = Shared::get();
  std::lock_guard lock(s.sessionCookiesLock);
  // The list is made on first use, so this returns an empty vector, never nothing.
  if (!s.sessionCookies) s.sessionCookies.emplace();
  return s.sessionCookies->cookies();
}

namespace {
// Takes the session's cookies out of the shared store and puts `cookies` in the list's place (none:
// the list is made anew on next use). Called with the session-cookies lock held.
void replaceSessionCookies(Shared& s, std::optional<std::vector<net::Cookie>> cookies) {
  // For example, with {x} held, setting {a, b} deletes x from the shared cookie store and leaves
  // {a, b} as the list; a and b themselves are not added to the shared store.
  if (s.sessionCookies) {
    s.sessionCookies->forEach([](const net::Cookie& c) { net::CookieStore::shared().deleteCookie(c); });
  }
  s.sessionCookies.reset();
  // With no list given (clearSession), the list stays unset until the next read or add makes an
  // empty one.
  if (!cookies) return;
  s.sessionCookies.emplace();
  for (auto& c : *cookies) s.sessionCookies->set(std::move(c));
}
}  // namespace

void HCHTTPProcessWide::setSessionCookies(std::vector<net::Cookie> cookies) {
  Shared& s = Shared::get();
  std::lock_guard lock(s.sessionCookiesLock);
  replaceSessionCookies(s, std::move(cookies));
}

void HCHTTPProcessWide::addSessionCookie(const net::Cookie& cookie) {
  Shared& s = Shared::get();
  std::lock_guard lock(s.sessionCookiesLock);
  // Made here too, so the first cookie can be added before any read.
  if (!s.sessionCookies) s.sessionCookies.emplace();
  s.sessionCookies->set(cookie);
}

// Credentials go first, then cookies under their own lock. The cache is fetched through
// defaultCache(), which returns a copy, so it is cleared without the class lock held.
void HCHTTPProcessWide::clearSession() {
  Shared& s = Shared::get();
  HCHTTPAuthController::clearSessionStores();
  {
    std::lock_guard lock(s.sessionCookiesLock);
    replaceSessionCookies(s, std::nullopt);
  }
  if (auto cache = defaultCache()) cache->clearCachedResponsesForStoragePolicy(CacheStoreSession);
}

// ---- Default cache

std::shared_ptr<HCCacheDelegate> HCHTTPProcessWide::defaultCache() {
  // The pointer is copied out under the lock, so the caller keeps the cache alive even if it is
  // replaced right after.
  Shared& s = Shared::get();
  std::lock_guard lock(s.classLock);
  return s.defaultCache;
}

void HCHTTPProcessWide::setDefaultCache(std::shared_ptr<HCCacheDelegate> cache) {
  Shared& s = Shared::get();
  std::lock_guard lock(s.classLock);
  s.defaultCache = std::move(cache);
}

// ---- Default User-Agent and MIME types

namespace {
// Locale from LANG with the encoding and modifier cut off: "de_DE.UTF-8" gives "de_DE" and
// "sr_RS@latin" gives "sr_RS". Unset, empty, "C", "C.UTF-8" and "POSIX" all give "en_US".
HCHTTPRequest::DeviceFacts hostDeviceFacts() {
  HCHTTPRequest::DeviceFacts facts;
  // The kind of device ("iPhone"), not the hardware identifier ("iPhone6,1").
  auto& device = device::Environment::shared();
  facts.model = device.name();
  facts.systemName = device.systemName();
  facts.systemVersion = device.systemVersion();
  const char* lang = std::getenv("LANG");
  std::string locale = lang && *lang ? lang : "en_US";
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale == "C" || locale == "POSIX" || locale.empty()) locale = "en_US";
  facts.localeIdentifier = locale;
  return facts;
}
}  // namespace

void HCHTTPProcessWide::setDeviceFactsProvider(std::function<DeviceFacts()> provider) {
  Shared& s = Shared::get();
  std::lock_guard lock(s.classLock);
  s.deviceFacts = std::move(provider);
  // The cached User-Agent is dropped, including one set explicitly, so the next read builds it
  // again with the new facts.
  s.defaultUserAgent.reset();
}

std::optional<std::string> HCHTTPProcessWide::defaultUserAgentString() {
  Shared& s = Shared::get();
  std::lock_guard lock(s.classLock);
  // The cache holds an optional of an optional: a cached "none" (set below when there is no app
  // name) returns none without asking the package again.
  if (s.defaultUserAgent) return *s.defaultUserAgent;
  auto bundle = base::Bundle::mainBundle();
  std::string appName = bundle->objectForInfoDictionaryKey("CFBundleDisplayName").str();
  if (appName.empty()) appName = bundle->objectForInfoDictionaryKey("CFBundleName").str();
  if (appName.empty()) {
    // Without a display name or a bundle name, "none" is cached for later calls too.
    s.defaultUserAgent.emplace(std::nullopt);
    return std::nullopt;
  }
  // Header values go on the wire as they are held: the name's UTF-8 bytes are sent as they are.
  std::string shortVersion = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString").str();
  std::string fullVersion = bundle->objectForInfoDictionaryKey("CFBundleVersion").str();
  std::string version;
  // Equal versions are written once and different ones joined with " rv:". With only one set, that
  // one is used; with neither, the version is empty. For example, "Demo", "1.2" and "345" give
  // "Demo 1.2 rv:345 (model; system version; en_US)".
  if (!shortVersion.empty() && !fullVersion.empty()) {
    version =
        shortVersion == fullVersion ? shortVersion : base::format("%@ rv:%@", shortVersion, fullVersion);
  } else {
    version = !shortVersion.empty() ? shortVersion : fullVersion;
  }
  // A provider, when set, is called with the class lock held, so it must not call back into
  // members that take that lock.
  DeviceFacts facts = s.deviceFacts ? s.deviceFacts() : hostDeviceFacts();
  std::string ua = base::format("%@ %@ (%@; %@ %@; %@)", appName, version, facts.model, facts.systemName,
                                facts.systemVersion, facts.localeIdentifier);
  s.defaultUserAgent.emplace(ua);
  return ua;
}

// A string given here stays cached until a device-facts provider is set or none is given here.
void HCHTTPProcessWide::setDefaultUserAgentString(std::optional<std::string> userAgent) {
  Shared& s = Shared::get();
  std::lock_guard lock(s.classLock);
  if (userAgent) {
    s.defaultUserAgent.emplace(std::move(userAgent));
  } else {
    s.defaultUserAgent.reset();  // built again from the package on next use
  }
}

std::optional<std::string> HCHTTPProcessWide::mimeTypeForFileAtPath(const std::string& path) {
  // A path that does not exist gets none even when its extension is known.
  if (!base::files::exists(path)) return std::nullopt;
  static const std::pair<const char*, const char*> kTypes[] = {{"txt", "text/plain"},
                                                               {"html", "text/html"},
                                                               {"htm", "text/html"},
                                                               {"css", "text/css"},
                                                               {"js", "application/javascript"},
                                                               {"json", "application/json"},
                                                               {"xml", "application/xml"},
                                                               {"png", "image/png"},
                                                               {"jpg", "image/jpeg"},
                                                               {"jpeg", "image/jpeg"},
                                                               {"gif", "image/gif"},
                                                               {"bmp", "image/bmp"},
                                                               {"tif", "image/tiff"},
                                                               {"tiff", "image/tiff"},
                                                               {"pdf", "application/pdf"},
                                                               {"zip", "application/zip"},
                                                               {"gz", "application/x-gzip"},
                                                               {"mp3", "audio/mpeg"},
                                                               {"m4a", "audio/mp4"},
                                                               {"wav", "audio/x-wav"},
                                                               {"mp4", "video/mp4"},
                                                               {"mov", "video/quicktime"},
                                                               {"rtf", "text/rtf"},
                                                               {"csv", "text/csv"},
                                                               {"plist", "application/x-plist"}};
  // The match ignores case and is a straight walk over the table: "Photo.PNG" gives "image/png".
  // An unknown or missing extension gives "application/octet-stream".
  std::string ext = base::lowercaseString(base::files::pathExtension(path));
  for (const auto& [e, type] : kTypes)
    if (ext == e) return std::string(type);
  return std::string("application/octet-stream");
}

namespace {
// Short names for the two targets the wrappers below forward to.
constexpr auto kServer = HCHTTPAuthController::Target::Server;
constexpr auto kProxy = HCHTTPAuthController::Target::Proxy;
}  // namespace

// ---- Permanent credential store

void HCHTTPProcessWide::saveCredentials(const HCCredentials& credentials, const std::string& host, int port,
                                        const std::string& protocol, const std::string& realm) {
  HCHTTPAuthController::saveCredentials(kServer, credentials, host, port, protocol, realm);
}

void HCHTTPProcessWide::saveCredentialsForProxy(const HCCredentials& credentials, const std::string& host,
                                                int port, const std::string& realm) {
  // A proxy item is saved, like it is removed below, with an empty protocol.
  HCHTTPAuthController::saveCredentials(kProxy, credentials, host, port, "", realm);
}

std::optional<HCCredentials> HCHTTPProcessWide::savedCredentialsForHost(const std::string& host, int port,
                                                                        const std::string& protocol,
                                                                        const std::string& realm) {
  return HCHTTPAuthController::savedCredentials(kServer, host, port, protocol, realm);
}

std::optional<HCCredentials> HCHTTPProcessWide::savedCredentialsForProxy(const std::string& host, int port,
                                                                         const std::string& protocol,
                                                                         const std::string& realm) {
  return HCHTTPAuthController::savedCredentials(kProxy, host, port, protocol, realm);
}

void HCHTTPProcessWide::removeCredentialsForHost(const std::string& host, int port,
                                                 const std::string& protocol, const std::string& realm) {
  HCHTTPAuthController::removeCredentials(kServer, host, port, protocol, realm);
}

void HCHTTPProcessWide::removeCredentialsForProxy(const std::string& host, int port,
                                                  const std::string& realm) {
  HCHTTPAuthController::removeCredentials(kProxy, host, port, "", realm);
}

std::string HCHTTPProcessWide::base64forData(std::string_view data) {
  return base::base64Encode(data);
}

// ---- Session stores

std::vector<HCSessionCredentials> HCHTTPProcessWide::sessionCredentialsStore() {
  // The session-store calls below only pick the server or proxy store and forward; replacing and
  // matching records happen in the auth controller.
  return HCHTTPAuthController::sessionStore(kServer);
}

std::vector<HCSessionCredentials> HCHTTPProcessWide::sessionProxyCredentialsStore() {
  return HCHTTPAuthController::sessionStore(kProxy);
}

void HCHTTPProcessWide::storeAuthenticationCredentialsInSessionStore(HCSessionCredentials record) {
  HCHTTPAuthController::storeSessionRecord(kServer, std::move(record));
}

void HCHTTPProcessWide::storeProxyAuthenticationCredentialsInSessionStore(HCSessionCredentials record) {
  HCHTTPAuthController::storeSessionRecord(kProxy, std::move(record));
}

void HCHTTPProcessWide::removeAuthenticationCredentialsFromSessionStore(const HCSessionCredentials& record) {
  HCHTTPAuthController::removeSessionRecord(kServer, record);
}

void HCHTTPProcessWide::removeProxyAuthenticationCredentialsFromSessionStore(
    const HCSessionCredentials& record) {
  HCHTTPAuthController::removeSessionRecord(kProxy, record);
}

// ---- Main-thread services

void HCHTTPProcessWide::performBlockOnMainThread(std::function<void()> block) {
  // Whether the block runs at once or is queued is decided by onMain.
  hchttp::detail::onMain(std::move(block));
}

void HCHTTPProcessWide::updateProgressIndicator(const std::weak_ptr<HCProgressDelegate>& indicator,
                                                uint64_t progress, uint64_t total) {
  // The weak pointer, progress and total are captured by value; the numbers become doubles for the
  // indicator.
  hchttp::detail::onMain([indicator, progress, total] {
    // Looked up again on the main thread: an indicator gone by then is not called.
    hchttp::detail::setProgressIndicator(indicator.lock(), static_cast<double>(progress),
                                         static_cast<double>(total));
  });
}

// ---- Parsing helpers

std::string HCHTTPProcessWide::parseMimeTypeAndEncoding(std::string_view contentType,
                                                        HCStringEncoding* encoding) {
  return HCResponseHead::mimeTypeAndEncoding(contentType, encoding);
}

std::optional<base::Date> HCHTTPProcessWide::dateFromRFC1123String(std::optional<std::string_view> text) {
  // No text gives none before any parsing is tried.
  if (!text) return std::nullopt;
  const std::string trimmed = base::trim(*text);
  if (auto date = net::parseHTTPDate(trimmed)) return date;
  // Else the preferred form with the weekday or the seconds left out: the weekday is there when the
  // text has a comma, the seconds when the time has two colons.
  bool weekday = text->find(',') != std::string_view::npos;
  size_t colons = static_cast<size_t>(std::count(text->begin(), text->end(), ':'));
  std::string pattern =
      base::format("%@dd MMM yyyy HH:mm%@ z", weekday ? "EEE, " : "", colons == 2 ? ":ss" : "");
  // The fallback reads the text in UTC; text that fits neither form gives none.
  return base::parseDate(trimmed, pattern, base::TimeZone::utc());
}

std::optional<base::Date> HCHTTPProcessWide::expiryDateForRequest(const HCHTTPRequest& request,
                                                                  double maxAge) {
  HCHeaderMap headers = request.responseHeaders();
  // Only a maxAge of 0 makes the header's max-age count; any other value, even a negative one, is
  // used as it is.
  if (maxAge == 0) {
    if (auto cacheControl = headers.get("Cache-Control")) {
      std::string lower = base::lowercaseString(*cacheControl);
      // The first "max-age" in the lowercased header is used, then the first "=" after it, with
      // spaces skipped. So "public, Max-Age = 3600" gives 3600 seconds.
      size_t at = lower.find("max-age");
      if (at != std::string::npos) {
        size_t eq = lower.find('=', at);
        if (eq != std::string::npos) {
          size_t pos = eq + 1;
          while (pos < lower.size() && lower[pos] == ' ') ++pos;
          size_t end = pos;
          while (end < lower.size() && lower[end] >= '0' && lower[end] <= '9') ++end;
          // When no digits follow, maxAge stays 0 and "Expires" is used. A parsed "max-age=0" also
          // leaves it 0, so "Expires" decides then too. The digits are read with the bounds 0 and
          // INT32_MAX.
          if (end > pos)
            maxAge =
                static_cast<double>(base::parseLeadingInteger(lower.substr(pos, end - pos), 0, INT32_MAX));
        }
      }
    }
  }
  if (maxAge != 0) return base::Date::now().addingTimeInterval(maxAge);
  // An "Expires" value that cannot be parsed gives none.
  if (auto expires = headers.get("Expires")) return dateFromRFC1123String(*expires);
  return std::nullopt;
}
