#include "src/Libs/HCHTTP/cache/HCDownloadCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "platform/base/collections.h"
#include "platform/base/exception.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/hex.h"
#include "platform/base/plist.h"
#include "platform/base/sandbox.h"
#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/security/digest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

namespace {

constexpr const char* kSessionStore = "SessionStore";
constexpr const char* kPermanentStore = "PermanentStore";
constexpr const char* kHeadersExtension = "cachedheaders";

using Lock = std::lock_guard<base::RecursiveLock>;

// An extension taken from a URL names a file in the store: anything that could leave the folder or
// make an odd name there is not used.
bool isPlainExtension(const std::string& extension) {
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
  for (const auto& part : base::componentsSeparatedByString(base::lowercaseString(*value), ",")) {
    std::string name = base::trim(part.substr(0, part.find('=')));
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// The file statuses one request's look at a cache took on this thread (HCCacheDelegate::beginLook):
// the cache, how deep the looks are nested, and each path with its status (none: no file there).
struct Look {
  const void* cache = nullptr;
  int depth = 0;
  std::vector<std::pair<std::string, std::optional<struct stat>>> statuses;
};
thread_local Look tLook;

// The shared cache: made, with its folder in the sandbox's caches, at its first use after a start of
// the app.
constinit base::SharedInstance<HCDownloadCache> gShared;

}  // namespace

std::shared_ptr<HCDownloadCache> HCDownloadCache::sharedCache() {
  return gShared.get([] {
    auto cache = std::make_shared<HCDownloadCache>();
    cache->setStoragePath(
        base::files::stringByAppendingPathComponent(base::sandbox::cachesPath(), "HCHTTPRequestCache"));
    return cache;
  });
}

const std::vector<std::string>& HCDownloadCache::fileExtensionsToHandleAsHTML() {
  static const auto& extensions =
      *new const std::vector<std::string>{"asp", "aspx", "jsp", "php", "rb", "py", "pl", "cgi"};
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
  clearCachedResponsesForStoragePolicy(CacheStoreSession);
  storagePath_ = path;
  sessionFolder_ = base::files::stringByAppendingPathComponent(path, kSessionStore);
  permanentFolder_ = base::files::stringByAppendingPathComponent(path, kPermanentStore);
  keyMemo_.clear();
  headerMemo_.clear();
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
    if (!base::files::createDirectory(folder, true) || !base::files::isDirectory(folder)) {
      throw base::Exception("FailedToCreateCacheDirectory",
                            base::format("Failed to create a directory for the cache at '%@'", folder));
    }
  }
  clearCachedResponsesForStoragePolicy(CacheStoreSession);
}

// ---- Keys and paths

std::optional<std::string> HCDownloadCache::keyForURL(const base::URL& url) {
  std::string text = url.absoluteString();
  if (text.empty()) return std::nullopt;
  if (text.back() == '/') text.pop_back();
  return base::hexEncode(security::md5(text), base::HexCase::Upper);
}

std::string HCDownloadCache::bodyFileName(const base::URL& url, const std::string& key) {
  std::string extension = url.pathExtension();
  const auto& html = fileExtensionsToHandleAsHTML();
  if (!isPlainExtension(extension) ||
      std::find(html.begin(), html.end(), base::lowercaseString(extension)) != html.end()) {
    extension = "html";
  }
  return key + "." + extension;
}

std::optional<std::string> HCDownloadCache::storePath(int storagePolicy) const {
  if (storagePath_.empty()) return std::nullopt;
  return storagePolicy == CacheStoreSession ? sessionFolder_ : permanentFolder_;
}

std::vector<std::string> HCDownloadCache::candidatePaths(const std::string& name) const {
  if (storagePath_.empty()) return {};
  // The folders are standardised once; a file name needs no more than the separator.
  return {sessionFolder_ + "/" + name, permanentFolder_ + "/" + name};
}

std::optional<std::string> HCDownloadCache::pathToFile(const std::string& name) {
  Lock lock(accessLock_);
  for (std::string& path : candidatePaths(name)) {
    struct stat st {};
    if (statusOf(path, st)) return std::move(path);
  }
  return std::nullopt;
}

std::optional<std::string> HCDownloadCache::keyFor(const base::URL& url) const {
  const std::string& text = url.absoluteString();
  if (auto it = keyMemo_.find(text); it != keyMemo_.end()) return it->second;
  auto key = keyForURL(url);
  if (!key) return std::nullopt;
  if (keyMemo_.size() >= kMaxMemoEntries) keyMemo_.clear();
  keyMemo_.emplace(text, *key);
  return key;
}

std::optional<std::string> HCDownloadCache::pathToCachedResponseDataForURL(const base::URL& url) {
  Lock lock(accessLock_);
  auto key = keyFor(url);
  if (!key) return std::nullopt;
  return pathToFile(bodyFileName(url, *key));
}

std::optional<std::string> HCDownloadCache::pathToCachedResponseHeadersForURL(const base::URL& url) {
  Lock lock(accessLock_);
  auto key = keyFor(url);
  if (!key) return std::nullopt;
  return pathToFile(*key + "." + kHeadersExtension);
}

std::optional<std::string> HCDownloadCache::storePathForRequest(HCHTTPRequest& request,
                                                                std::string (*name)(const base::URL& url,
                                                                                    const std::string& key)) {
  // The request's fields first: its lock is not taken under the cache's (a page asks for its
  // resources' paths before they run, and a running request holds its lock when it asks the cache).
  const int storagePolicy = request.cacheStoragePolicy();
  auto url = request.url();
  Lock lock(accessLock_);
  auto folder = storePath(storagePolicy);
  auto key = url ? keyFor(*url) : std::nullopt;
  if (!folder || !key) return std::nullopt;
  return base::files::stringByAppendingPathComponent(*folder, name(*url, *key));
}

std::optional<std::string> HCDownloadCache::pathToStoreCachedResponseDataForRequest(HCHTTPRequest& request) {
  return storePathForRequest(request, &bodyFileName);
}

std::optional<std::string> HCDownloadCache::pathToStoreCachedResponseHeadersForRequest(
    HCHTTPRequest& request) {
  return storePathForRequest(
      request, [](const base::URL&, const std::string& key) { return key + "." + kHeadersExtension; });
}

// ---- Reading entries

std::optional<base::Value> HCDownloadCache::readHeaderFile(const std::string& path) const {
  HeaderMemo fresh;
  const HeaderMemo* entry = headerEntry(path, fresh);
  if (!entry) return std::nullopt;
  return entry->headers;
}

const HCHeaderMap& HCDownloadCache::fieldsOf(const HeaderMemo& entry) {
  if (!entry.fields) {
    HCHeaderMap fields;
    // A field is a name of text and a value of text, a number or a date (the expiry the cache
    // writes). A collection or data item in a header file is no field and is left out: spelled out
    // as text, a list naming one item many times would grow far past the file it came from.
    entry.headers.dictionary()->forEach([&](const base::Value& k, const base::Value& v) {
      if (!k.isString()) return;
      if (v.isString())
        fields.set(k.str(), v.str());
      else if (v.isNumber() || v.isDate())
        fields.set(k.str(), v.description());
    });
    entry.fields = std::move(fields);
  }
  return *entry.fields;
}

HCDownloadCache::FileStamp HCDownloadCache::stampOf(const struct stat& st) {
  return FileStamp{static_cast<uint64_t>(st.st_dev),         static_cast<uint64_t>(st.st_ino),
                   static_cast<int64_t>(st.st_size),         static_cast<int64_t>(st.st_mtim.tv_sec),
                   static_cast<int64_t>(st.st_mtim.tv_nsec), static_cast<int64_t>(st.st_ctim.tv_sec),
                   static_cast<int64_t>(st.st_ctim.tv_nsec)};
}

bool HCDownloadCache::settled(const FileStamp& stamp) const {
  const double changed =
      static_cast<double>(stamp.changed) + static_cast<double>(stamp.changedNanoseconds) * 1e-9;
  const double wallNow =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return wallNow - changed >= settledFileAge_;
}

bool HCDownloadCache::statusOf(const std::string& path, struct stat& st) const {
  const bool looking = tLook.depth > 0 && tLook.cache == this;
  if (looking) {
    for (const auto& [taken, status] : tLook.statuses) {
      if (taken != path) continue;
      if (status) st = *status;
      return status.has_value();
    }
  }
  const bool found = ::stat(path.c_str(), &st) == 0;
  if (looking) tLook.statuses.emplace_back(path, found ? std::optional<struct stat>(st) : std::nullopt);
  return found;
}

void HCDownloadCache::forgetLooks() const {
  if (tLook.cache == this) tLook.statuses.clear();
}

void HCDownloadCache::beginLook() {
  // A look at another cache inside this one's (or the reverse) takes its statuses as it goes.
  if (tLook.depth == 0) tLook.cache = this;
  if (tLook.cache == this) ++tLook.depth;
}

void HCDownloadCache::endLook() {
  if (tLook.cache != this || --tLook.depth > 0) return;
  tLook.cache = nullptr;
  tLook.statuses.clear();
}

void HCDownloadCache::setSettledFileAge(double seconds) {
  Lock lock(accessLock_);
  settledFileAge_ = seconds;
}

const HCDownloadCache::HeaderMemo* HCDownloadCache::headerEntry(const std::string& path,
                                                                HeaderMemo& fresh) const {
  // A hit asks for its headers several times, and parsing the property list is most of what a hit
  // costs: a file whose identity is unchanged since it was parsed is not parsed again.
  struct stat st {};
  if (!statusOf(path, st) || !S_ISREG(st.st_mode)) {
    headerMemo_.erase(path);
    return nullptr;
  }
  const FileStamp stamp = stampOf(st);
  if (auto it = headerMemo_.find(path); it != headerMemo_.end()) {
    if (it->second.stamp == stamp) return &it->second;
    headerMemo_.erase(it);
  }
  auto bytes = base::files::read(path, kMaxHeaderFileSize);
  if (!bytes) return nullptr;
  auto value = base::plist::read(*bytes);
  if (!value || !value->isDictionary()) return nullptr;
  // Read after the status was taken: a file replaced in between is kept under the old identity, so
  // the next read sees another identity and parses again.
  if (!settled(stamp)) {
    fresh = HeaderMemo{stamp, std::move(*value), std::nullopt};
    return &fresh;
  }
  if (headerMemo_.size() >= kMaxMemoEntries) headerMemo_.clear();
  return &headerMemo_.insert_or_assign(path, HeaderMemo{stamp, std::move(*value), std::nullopt})
              .first->second;
}

bool HCDownloadCache::writeHeaderFile(const std::string& path, const base::Value& headers) const {
  headerMemo_.erase(path);
  forgetLooks();
  auto bytes = base::plist::writeXML(headers);
  return bytes && base::files::writeAtomically(path, *bytes).hasValue();
}

const HCDownloadCache::HeaderMemo* HCDownloadCache::storedEntryForURL(const base::URL& url,
                                                                      HeaderMemo& fresh) const {
  auto key = keyFor(url);
  if (!key) return nullptr;
  // Reading a store's file is what finds it: no separate look for the file first.
  for (const std::string& path : candidatePaths(*key + "." + kHeadersExtension)) {
    if (const HeaderMemo* entry = headerEntry(path, fresh)) return entry;
  }
  return nullptr;
}

std::optional<base::Value> HCDownloadCache::storedHeadersForURL(const base::URL& url) const {
  HeaderMemo fresh;
  const HeaderMemo* entry = storedEntryForURL(url, fresh);
  if (!entry) return std::nullopt;
  return entry->headers;
}

std::optional<HCHeaderMap> HCDownloadCache::cachedResponseHeadersForURL(const base::URL& url) {
  Lock lock(accessLock_);
  HeaderMemo fresh;
  const HeaderMemo* entry = storedEntryForURL(url, fresh);
  if (!entry) return std::nullopt;
  return fieldsOf(*entry);
}

std::optional<std::string> HCDownloadCache::cachedResponseDataForURL(const base::URL& url) {
  Lock lock(accessLock_);
  auto key = keyFor(url);
  if (!key) return std::nullopt;
  // The first store that has the file answers: a kept body while the file keeps its identity (one
  // status call), else the file read (one open, which finds the store, one status, mostly one read).
  for (const std::string& path : candidatePaths(bodyFileName(url, *key))) {
    if (auto it = bodyMemo_.find(path); it != bodyMemo_.end()) {
      struct stat st {};
      if (statusOf(path, st) && S_ISREG(st.st_mode) && stampOf(st) == it->second.stamp)
        return it->second.body;
      forgetBody(path);
    }
    // Without waiting: a FIFO put at the path is refused, never waited on.
    if (auto fd = base::files::openRegularFile(path)) return readBody(*fd, path);
  }
  return std::nullopt;
}

std::optional<std::string> HCDownloadCache::readBody(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return std::nullopt;
  }
  // Read straight into the string the request keeps: a body is allocated once and copied once.
  std::string body(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < body.size()) {
    ssize_t n = ::read(fd, body.data() + got, body.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // A file cut short while it was read is no stored body.
  if (got != body.size()) return std::nullopt;
  // Kept under the identity taken before the read, as a header file is.
  const FileStamp stamp = stampOf(st);
  if (body.size() <= kMaxKeptBody && settled(stamp)) {
    if (keptBodyBytes_ + body.size() > kMaxKeptBodyBytes) forgetBodies();
    forgetBody(path);
    keptBodyBytes_ += body.size();
    bodyMemo_.emplace(path, BodyMemo{stamp, body});
  }
  return body;
}

void HCDownloadCache::forgetBodies() {
  bodyMemo_.clear();
  keptBodyBytes_ = 0;
}

void HCDownloadCache::forgetBody(const std::string& path) {
  if (auto it = bodyMemo_.find(path); it != bodyMemo_.end()) {
    keptBodyBytes_ -= it->second.body.size();
    bodyMemo_.erase(it);
  }
}

// ---- Decisions

bool HCDownloadCache::canUseCachedDataForRequest(HCHTTPRequest& request) {
  Lock lock(accessLock_);
  const int policy = request.cachePolicy();
  if (policy & CacheSkipRead) return false;
  if (policy & CacheNeverLoad) return true;
  auto url = request.url();
  if (!url) return false;
  // The headers are read once here for both questions (is there an entry, is it current).
  auto stored = storedHeadersForURL(*url);
  if (!stored || !pathToCachedResponseDataForURL(*url)) return false;
  if (policy & CacheUseIfPresent) return true;
  if (request.complete() && (policy & CacheFallBackOnFailure)) return true;
  bool haveResponse = !request.responseHeaders().empty();
  if (!(policy & CacheRevalidateWhenStale) && !((policy & CacheRevalidateAlways) && haveResponse))
    return false;
  return isCurrent(request, *url, *stored);
}

bool HCDownloadCache::isCachedDataCurrentForRequest(HCHTTPRequest& request) {
  Lock lock(accessLock_);
  auto url = request.url();
  if (storagePath_.empty() || !url) return false;
  auto stored = storedHeadersForURL(*url);
  if (!stored || !pathToCachedResponseDataForURL(*url)) return false;
  return isCurrent(request, *url, *stored);
}

bool HCDownloadCache::isCurrent(HCHTTPRequest& request, const base::URL& url, const base::Value& stored) {
  if (request.responseStatusCode() == 304) return true;
  HCHeaderMap live = request.responseHeaders();
  if (!live.empty()) {
    // A reply that is not a 304 stands for the stored copy only when it names the same version of
    // the resource.
    auto storedHeaders = cachedResponseHeadersForURL(url);
    for (const char* name : {"Etag", "Last-Modified"}) {
      auto a = live.get(name);
      auto b = storedHeaders ? storedHeaders->get(name) : std::nullopt;
      if (!a || !b || *a != *b) return false;
    }
  }
  if (shouldRespectCacheControlHeaders_) {
    const base::Value& expires = stored[HCCachedResponseExpiresHeader];
    if (!expires.isNumber()) return false;
    if (expires.doubleValue() < base::Date::now().timeIntervalSince1970()) return false;
  }
  return true;
}

bool HCDownloadCache::serverAllowsResponseCachingForRequest(const HCHTTPRequest& request) {
  HCHeaderMap headers = request.responseHeaders();
  for (const auto& name : directiveNames(headers.get("Cache-Control"))) {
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
  if (request.error() || request.responseHeaders().empty() || (request.cachePolicy() & CacheSkipWrite))
    return;
  const int status = request.responseStatusCode();
  if (status != 200 && status != 301 && status != 302 && status != 303 && status != 307) return;
  if (shouldRespectCacheControlHeaders_ && !serverAllowsResponseCachingForRequest(request)) return;
  auto headersPath = pathToStoreCachedResponseHeadersForRequest(request);
  auto dataPath = pathToStoreCachedResponseDataForRequest(request);
  if (!headersPath || !dataPath) return;

  // The body first: headers without their body would be an entry that is not there.
  bool bodyStored = false;
  std::string download = request.downloadDestinationPath();
  forgetBody(*dataPath);
  forgetLooks();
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
  if (auto expiry = expiryDateForRequest(request, maxAge))
    headers->setObject(base::Value(expiry->timeIntervalSince1970()),
                       base::Value(HCCachedResponseExpiresHeader));
  headers->setObject(base::Value(status), base::Value(HCCachedResponseStatusCodeHeader));

  if (!bodyStored || !writeHeaderFile(*headersPath, base::Value(headers))) {
    (void)base::files::remove(*headersPath);
    (void)base::files::remove(*dataPath);
    return;
  }
  // One entry per URL: a copy left in the other store would shadow or outlive this one.
  auto url = request.url();
  auto key = keyFor(*url);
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
  auto headers = stored->dictionary()->mutableCopy();
  headers->setObject(base::Value(expiry->timeIntervalSince1970()),
                     base::Value(HCCachedResponseExpiresHeader));
  writeHeaderFile(*path, base::Value(headers));
}

void HCDownloadCache::removeCachedDataForURL(const base::URL& url) {
  Lock lock(accessLock_);
  auto headers = pathToCachedResponseHeadersForURL(url);
  auto body = pathToCachedResponseDataForURL(url);
  forgetLooks();
  // Errors are ignored: a file that stays makes an entry that is only not found complete.
  if (headers) {
    headerMemo_.erase(*headers);
    (void)base::files::remove(*headers);
  }
  if (body) {
    forgetBody(*body);
    (void)base::files::remove(*body);
  }
}

void HCDownloadCache::removeCachedDataForRequest(HCHTTPRequest& request) {
  if (auto url = request.url()) removeCachedDataForURL(*url);
}

void HCDownloadCache::clearCachedResponsesForStoragePolicy(int storagePolicy) {
  Lock lock(accessLock_);
  headerMemo_.clear();
  forgetBodies();
  forgetLooks();
  auto folder = storePath(storagePolicy);
  if (!folder || !base::files::isDirectory(*folder)) return;
  auto names = base::files::contentsOfDirectory(*folder);
  if (!names) {
    throw base::Exception("FailedToTraverseCacheDirectory",
                          base::format("Listing cache directory failed at path '%@'", *folder));
  }
  for (const auto& name : *names) {
    if (!base::files::remove(base::files::stringByAppendingPathComponent(*folder, name))) {
      throw base::Exception("FailedToRemoveCacheFile",
                            base::format("Failed to remove cached data at path '%@'", *folder));
    }
  }
}
