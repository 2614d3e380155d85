/*
 * Keeps HTTP responses on disk as a header file and a body file per URL and answers a request's
 * cache questions from them. keyForURL reduces a URL to a key, and bodyFileName and storePath turn
 * that key into file names in the session or permanent store; the pathTo* methods are built on
 * these. canUseCachedDataForRequest works through the request's cache policy and, where the policy
 * calls for it, hands over to isCachedDataCurrentForRequest, which compares stored and live
 * validators and the stored expiry. storeResponseForRequest writes the body before the header file
 * and removes both if either write fails; updateExpiryForRequest rewrites only the expiry. The
 * locking members all take the one recursive accessLock_, because they call one another while
 * holding it.
 */
#include "src/Libs/HCHTTP/HCDownloadCache.h"

#include <algorithm>
#include <fstream>
#include <mutex>

#include "platform/base/collections.h"
#include "platform/base/exception.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/plist.h"
#include "platform/base/sandbox.h"
#include "platform/base/strings.h"
#include "platform/security/digest.h"
#include "src/Libs/HCHTTP/HCHTTPRequest.h"

namespace {

// Folder names under the storage path. A request's storage policy picks one of the two stores, and
// every header file carries the third as its extension.
constexpr const char* kSessionStore = "SessionStore";
constexpr const char* kPermanentStore = "PermanentStore";
constexpr const char* kHeadersExtension = "cachedheaders";

using Lock = std::lock_guard<base::RecursiveLock>;

// An extension taken from a URL names a file in the store: anything that could leave the folder or
// make an odd name there is not used.
bool isPlainExtension(const std::string& extension) {
  // Refuses an empty extension, one longer than 32 characters, and any containing a character
  // other than an ASCII letter, a digit, '_' or '-'. bodyFileName then falls back to "html". So
  // "gz" passes, but "x y" does not.
  constexpr size_t kMaxExtensionLength = 32;
  if (extension.empty() || extension.size() > kMaxExtensionLength) return false;
  return std::all_of(extension.begin(), extension.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// The directives of a header such as "private, max-age=60", lower-cased, without their values.
std::vector<std::string> directiveNames(const std::optional<std::string>& value) {
  std::vector<std::string> names;
  if (!value) return names;
  // Lower-cases the whole value, splits it on commas and keeps the trimmed text before any '='.
  // "Private, Max-Age=60" gives "private" and "max-age". Empty parts, such as the one between the
  // commas in ",,", are skipped.
  for (const auto& part : base::componentsSeparatedByString(base::lowercaseString(*value), ",")) {
    std::string name = base::trim(part.substr(0, part.find('=')));
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

std::shared_ptr<HCDownloadCache> HCDownloadCache::sharedCache() {
  static std::once_flag once;
  static std::shared_ptr<HCDownloadCache>* shared;
  // The shared_ptr is allocated on the heap and never deleted, so the shared cache outlives static
  // destruction at exit. std::call_once builds it on the first call while concurrent callers wait.
  // If setStoragePath throws, the once flag stays unset and the exception reaches the caller.
  std::call_once(once, [] {
    shared = new std::shared_ptr<HCDownloadCache>(std::make_shared<HCDownloadCache>());
    (*shared)->setStoragePath(
        base::files::stringByAppendingPathComponent(base::sandbox::cachesPath(), "HCHTTPRequestCache"));
  });
  return *shared;
}

const std::vector<std::string>& HCDownloadCache::fileExtensionsToHandleAsHTML() {
  // These are compared against the lower-cased extension, so the entries must stay lower case.
  // "PHP" and "php" both store their bodies as html.
  static const std::vector<std::string> extensions = {"asp", "aspx", "jsp", "php", "rb", "py", "pl", "cgi"};
  return extensions;
}

// ---- Properties

int HCDownloadCache::defaultCachePolicy() const {
  Lock lock(accessLock_);
  return defaultCachePolicy_;
}

void HCDownloadCache::setDefaultCachePolicy(int policy) {
  Lock lock(accessLock_);
  defaultCachePolicy_ = policy == CacheUseDefault ? CacheRevalidateWhenStale : policy;
}

std::string HCDownloadCache::storagePath() const {
  Lock lock(accessLock_);
  return storagePath_;
}

void HCDownloadCache::setStoragePath(const std::string& path) {
  Lock lock(accessLock_);
  // This runs while storagePath_ still holds the old path, so it empties the old session store.
  // With no old path, storePath gives none and nothing is cleared.
  clearCachedResponsesForStoragePolicy(CacheStoreSession);
  storagePath_ = path;
  // Checks the root first, then both stores. An existing directory is kept with its files. An
  // existing file of another kind throws before anything is created.
  for (const std::string& folder : {path, base::files::stringByAppendingPathComponent(path, kSessionStore),
                                    base::files::stringByAppendingPathComponent(path, kPermanentStore)}) {
    if (base::files::exists(folder)) {
      if (!base::files::isDirectory(folder)) {
        throw base::Exception(
            "FileExistsAtCachePath",
            base::format("Cannot create a directory for the cache at '%@', because a file already exists",
                         folder));
      }
      continue;
    }
    // The second check catches a create call that reports success without leaving a directory
    // behind.
    if (!base::files::createDirectory(folder, true) || !base::files::isDirectory(folder)) {
      throw base::Exception("FailedToCreateCacheDirectory",
                            base::format("Failed to create a directory for the cache at '%@'", folder));
    }
  }
  // Session entries already present under the new path, left from an earlier run, are removed now.
  clearCachedResponsesForStoragePolicy(CacheStoreSession);
}

// ---- Keys and paths

std::optional<std::string> HCDownloadCache::keyForURL(const base::URL& url) {
  std::string text = url.absoluteString();
  if (text.empty()) return std::nullopt;
  // Only one trailing slash is dropped. A URL ending in "/a/" therefore shares a key with one
  // ending in "/a", while one ending in "/a//" does not. The result is always 32 upper-case hex
  // digits.
  if (text.back() == '/') text.pop_back();
  return base::hexEncode(security::md5(text), base::HexCase::Upper);
}

std::string HCDownloadCache::bodyFileName(const base::URL& url, const std::string& key) {
  // Example: a URL ending in "report.PDF" stores as "<KEY>.PDF", keeping the case as written.
  // "index.php" and a path with no extension both store as "<KEY>.html".
  std::string extension = url.pathExtension();
  const auto& html = fileExtensionsToHandleAsHTML();
  if (!isPlainExtension(extension) ||
      std::find(html.begin(), html.end(), base::lowercaseString(extension)) != html.end()) {
    extension = "html";
  }
  return key + "." + extension;
}

std::optional<std::string> HCDownloadCache::storePath(int storagePolicy) const {
  // Takes no lock itself: every caller already holds accessLock_. Any policy other than
  // CacheStoreSession selects the permanent store.
  if (storagePath_.empty()) return std::nullopt;
  return base::files::stringByAppendingPathComponent(
      storagePath_, storagePolicy == CacheStoreSession ? kSessionStore : kPermanentStore);
}

std::optional<std::string> HCDownloadCache::pathToFile(const std::string& name) {
  Lock lock(accessLock_);
  // The session store is searched first, so a name present in both would resolve to the session
  // copy. storeResponseForRequest removes the other store's copy, so only one normally exists.
  for (int policy : {CacheStoreSession, CacheStorePermanent}) {
    auto folder = storePath(policy);
    if (!folder) return std::nullopt;
    std::string path = base::files::stringByAppendingPathComponent(*folder, name);
    if (base::files::exists(path)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> HCDownloadCache::pathToCachedResponseDataForURL(const base::URL& url) {
  Lock lock(accessLock_);
  auto key = keyForURL(url);
  if (!key) return std::nullopt;
  // The body's name depends on the URL's extension, so lookups must use the same bodyFileName rule
  // that writes use.
  return pathToFile(bodyFileName(url, *key));
}

std::optional<std::string> HCDownloadCache::pathToCachedResponseHeadersForURL(const base::URL& url) {
  Lock lock(accessLock_);
  auto key = keyForURL(url);
  if (!key) return std::nullopt;
  return pathToFile(*key + "." + kHeadersExtension);
}

std::optional<std::string> HCDownloadCache::pathToStoreCachedResponseDataForRequest(HCHTTPRequest& request) {
  Lock lock(accessLock_);
  // Only builds a path, in the store named by the request's storage policy, without checking the
  // disk. An unset storage path, a missing URL or an empty absolute string gives none.
  auto folder = storePath(request.cacheStoragePolicy());
  auto url = request.url();
  auto key = url ? keyForURL(*url) : std::nullopt;
  if (!folder || !key) return std::nullopt;
  return base::files::stringByAppendingPathComponent(*folder, bodyFileName(*url, *key));
}

std::optional<std::string> HCDownloadCache::pathToStoreCachedResponseHeadersForRequest(
    HCHTTPRequest& request) {
  Lock lock(accessLock_);
  auto folder = storePath(request.cacheStoragePolicy());
  auto url = request.url();
  auto key = url ? keyForURL(*url) : std::nullopt;
  if (!folder || !key) return std::nullopt;
  return base::files::stringByAppendingPathComponent(*folder, *key + "." + kHeadersExtension);
}

// ---- Reading entries

std::optional<base::Value> HCDownloadCache::readHeaderFile(const std::string& path) const {
  // Reads with kMaxHeaderFileSize as the limit. A file that is missing, cannot be parsed, or whose
  // top level is not a dictionary counts as no entry.
  auto bytes = base::files::read(path, kMaxHeaderFileSize);
  if (!bytes) return std::nullopt;
  auto value = base::plist::read(*bytes);
  if (!value || !value->isDictionary()) return std::nullopt;
  return *value;
}

bool HCDownloadCache::writeHeaderFile(const std::string& path, const base::Value& headers) const {
  auto bytes = base::plist::writeXML(headers);
  // Writes the headers as an XML property list, atomically, so a reader never meets half a list.
  return bytes && base::files::writeAtomically(path, *bytes).hasValue();
}

std::optional<HCHeaderMap> HCDownloadCache::cachedResponseHeadersForURL(const base::URL& url) {
  Lock lock(accessLock_);
  auto path = pathToCachedResponseHeadersForURL(url);
  if (!path) return std::nullopt;
  auto stored = readHeaderFile(*path);
  if (!stored) return std::nullopt;
  HCHeaderMap headers;
  stored->dictionary()->forEach([&](const base::Value& k, const base::Value& v) {
    // Numbers (the status code, the expiry) read back as their text.
    headers.set(k.description(), v.isString() ? v.str() : v.description());
  });
  return headers;
}

std::optional<std::string> HCDownloadCache::cachedResponseDataForURL(const base::URL& url) {
  Lock lock(accessLock_);
  auto path = pathToCachedResponseDataForURL(url);
  if (!path) return std::nullopt;
  // Read straight into the string the request keeps: a body is copied and allocated once.
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  // Seeks to the end to get the size, then back to the start, and fills a string of exactly that
  // size. tellg gives -1 on failure, which returns none. An empty file yields an empty body.
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  in.seekg(0);
  std::string body(static_cast<size_t>(size), '\0');
  if (!in.read(body.data(), size)) return std::nullopt;
  return body;
}

// ---- Decisions

bool HCDownloadCache::canUseCachedDataForRequest(HCHTTPRequest& request) {
  Lock lock(accessLock_);
  const int policy = request.cachePolicy();
  // The checks run in this order. CacheSkipRead refuses before anything else, and CacheNeverLoad
  // accepts even when nothing is stored.
  if (policy & CacheSkipRead) return false;
  if (policy & CacheNeverLoad) return true;
  auto url = request.url();
  // An entry exists only when both its header file and its body file are found.
  if (!url || !pathToCachedResponseHeadersForURL(*url) || !pathToCachedResponseDataForURL(*url)) return false;
  if (policy & CacheUseIfPresent) return true;
  // CacheFallBackOnFailure counts only once request.complete() is true.
  if (request.complete() && (policy & CacheFallBackOnFailure)) return true;
  bool haveResponse = !request.responseHeaders().empty();
  // Otherwise the copy is checked only under CacheRevalidateWhenStale, or under
  // CacheRevalidateAlways once live response headers exist. CacheRevalidateAlways with no response
  // yet returns false.
  if (!(policy & CacheRevalidateWhenStale) && !((policy & CacheRevalidateAlways) && haveResponse))
    return false;
  return isCachedDataCurrentForRequest(request);
}

bool HCDownloadCache::isCachedDataCurrentForRequest(HCHTTPRequest& request) {
  Lock lock(accessLock_);
  auto url = request.url();
  if (storagePath_.empty() || !url) return false;
  auto headersPath = pathToCachedResponseHeadersForURL(*url);
  if (!headersPath || !pathToCachedResponseDataForURL(*url)) return false;
  auto stored = readHeaderFile(*headersPath);
  if (!stored) return false;
  // A 304 accepts the copy before the validators or the expiry are looked at.
  if (request.responseStatusCode() == 304) return true;
  HCHeaderMap live = request.responseHeaders();
  if (!live.empty()) {
    // A reply that is not a 304 stands for the stored copy only when it names the same version of
    // the resource.
    auto storedHeaders = cachedResponseHeadersForURL(*url);
    // Etag and Last-Modified must each be present in both maps and equal as text. A live reply
    // with an Etag but no Last-Modified never matches.
    for (const char* name : {"Etag", "Last-Modified"}) {
      auto a = live.get(name);
      auto b = storedHeaders ? storedHeaders->get(name) : std::nullopt;
      if (!a || !b || *a != *b) return false;
    }
  }
  if (shouldRespectCacheControlHeaders_) {
    // The stored expiry is in seconds since 1970, and a missing or non-number value counts as
    // stale. Example: a stored 1000.0 checked at 1000.5 is stale, while a stored 1000.0 checked at
    // exactly 1000.0 is still current.
    const base::Value& expires = (*stored)[HCCachedResponseExpiresHeader];
    if (!expires.isNumber()) return false;
    if (expires.doubleValue() < base::Date::now().timeIntervalSince1970()) return false;
  }
  return true;
}

bool HCDownloadCache::serverAllowsResponseCachingForRequest(const HCHTTPRequest& request) {
  HCHeaderMap headers = request.responseHeaders();
  for (const auto& name : directiveNames(headers.get("Cache-Control"))) {
    // One matching directive is enough: "public, no-store" refuses.
    if (name == "no-cache" || name == "no-store") return false;
  }
  for (const auto& name : directiveNames(headers.get("Pragma"))) {
    if (name == "no-cache") return false;
  }
  return true;
}

std::optional<base::Date> HCDownloadCache::expiryDateForRequest(HCHTTPRequest& request, double maxAge) {
  return HCHTTPRequest::expiryDateForRequest(request, maxAge);
}

// ---- Writing entries

void HCDownloadCache::storeResponseForRequest(HCHTTPRequest& request, double maxAge) {
  Lock lock(accessLock_);
  // Nothing is stored for a request with an error, one with no response headers, or one whose
  // policy has CacheSkipWrite.
  if (request.error() || request.responseHeaders().empty() || (request.cachePolicy() & CacheSkipWrite))
    return;
  const int status = request.responseStatusCode();
  // Only these statuses are kept, so a 304 or a 206 reply is never stored.
  if (status != 200 && status != 301 && status != 302 && status != 303 && status != 307) return;
  if (shouldRespectCacheControlHeaders_ && !serverAllowsResponseCachingForRequest(request)) return;
  auto headersPath = pathToStoreCachedResponseHeadersForRequest(request);
  auto dataPath = pathToStoreCachedResponseDataForRequest(request);
  if (!headersPath || !dataPath) return;

  // The body first: headers without their body would be an entry that is not there.
  bool bodyStored = false;
  std::string download = request.downloadDestinationPath();
  // The body comes from one of three sources. It is the in-memory response data; or a download
  // that already went to the cache's own path, which only has to exist; or a download elsewhere,
  // copied in after the old body is removed.
  if (download.empty()) {
    auto body = request.responseData();
    bodyStored = body && base::files::writeAtomically(*dataPath, *body).hasValue();
  } else if (download == *dataPath) {
    bodyStored = base::files::exists(*dataPath);
  } else {
    (void)base::files::remove(*dataPath);
    bodyStored = base::files::copy(download, *dataPath).hasValue();
  }

  auto headers = base::Dictionary::create();
  for (const auto& [name, value] : request.responseHeaders()) {
    // The body file holds the decoded body.
    if (request.isResponseCompressed() && base::lowercaseString(name) == "content-encoding") continue;
    headers->setObject(base::Value(value), base::Value(name));
  }
  // An expiry is written only when one can be computed. Without it, isCachedDataCurrentForRequest
  // treats the entry as stale while cache headers are respected.
  if (auto expiry = expiryDateForRequest(request, maxAge))
    headers->setObject(base::Value(expiry->timeIntervalSince1970()),
                       base::Value(HCCachedResponseExpiresHeader));
  headers->setObject(base::Value(status), base::Value(HCCachedResponseStatusCodeHeader));

  // A failed body or a failed header write removes both files, so no half entry stays behind.
  if (!bodyStored || !writeHeaderFile(*headersPath, base::Value(headers))) {
    (void)base::files::remove(*headersPath);
    (void)base::files::remove(*dataPath);
    return;
  }
  // One entry per URL: a copy left in the other store would shadow or outlive this one.
  auto url = request.url();
  // url and key are present here: without them, the pathToStore* calls above would have returned
  // none.
  auto key = keyForURL(*url);
  if (auto other = storePath(request.cacheStoragePolicy() == CacheStoreSession ? CacheStorePermanent
                                                                               : CacheStoreSession)) {
    (void)base::files::remove(
        base::files::stringByAppendingPathComponent(*other, *key + "." + kHeadersExtension));
    (void)base::files::remove(base::files::stringByAppendingPathComponent(*other, bodyFileName(*url, *key)));
  }
}

void HCDownloadCache::updateExpiryForRequest(HCHTTPRequest& request, double maxAge) {
  Lock lock(accessLock_);
  auto url = request.url();
  auto path = url ? pathToCachedResponseHeadersForURL(*url) : std::nullopt;
  if (!path) return;
  auto stored = readHeaderFile(*path);
  if (!stored) return;
  auto expiry = expiryDateForRequest(request, maxAge);
  if (!expiry) return;
  // Edits a mutable copy of the stored dictionary, so every other stored header, the status code
  // included, is written back unchanged.
  auto headers = stored->dictionary()->mutableCopy();
  headers->setObject(base::Value(expiry->timeIntervalSince1970()),
                     base::Value(HCCachedResponseExpiresHeader));
  writeHeaderFile(*path, base::Value(headers));
}

void HCDownloadCache::removeCachedDataForURL(const base::URL& url) {
  Lock lock(accessLock_);
  // Errors are ignored: a file that stays makes an entry that is only not found complete.
  if (auto path = pathToCachedResponseHeadersForURL(url)) (void)base::files::remove(*path);
  // Each lookup goes through pathToFile, so each call removes only the first copy found, session
  // store first.
  if (auto path = pathToCachedResponseDataForURL(url)) (void)base::files::remove(*path);
}

void HCDownloadCache::removeCachedDataForRequest(HCHTTPRequest& request) {
  // A request with no URL removes nothing.
  if (auto url = request.url()) removeCachedDataForURL(*url);
}

void HCDownloadCache::clearCachedResponsesForStoragePolicy(int storagePolicy) {
  Lock lock(accessLock_);
  auto folder = storePath(storagePolicy);
  // With no storage path, or no folder for this policy, there is nothing to clear.
  if (!folder || !base::files::isDirectory(*folder)) return;
  auto names = base::files::contentsOfDirectory(*folder);
  if (!names) {
    throw base::Exception("FailedToTraverseCacheDirectory",
                          base::format("Listing cache directory failed at path '%@'", *folder));
  }
  for (const auto& name : *names) {
    // Stops at the first file that cannot be removed. Files removed before it stay removed, and
    // the exception's message names the folder rather than the file.
    if (!base::files::remove(base::files::stringByAppendingPathComponent(*folder, name))) {
      throw base::Exception("FailedToRemoveCacheFile",
                            base::format("Failed to remove cached data at path '%@'", *folder));
    }
  }
}
