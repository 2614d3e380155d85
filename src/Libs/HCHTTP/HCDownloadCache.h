#pragma once
// HCDownloadCache: HTTP responses on disk, one header file and one body file per URL, and the
// decisions a request asks of its download cache (HCCacheDelegate): may it answer from the stored
// copy, is the copy current, store this response, the server confirmed the copy.
//
// Layout under storagePath: "SessionStore" and "PermanentStore" (chosen by a request's
// cacheStoragePolicy). In a store, per URL: "<KEY>.cachedheaders", the response headers as an XML
// property list with "X-HCHTTPRequest-Response-Status-Code" (number) and, when an expiry is known,
// "X-HCHTTPRequest-Expires" (seconds since 1970); and "<KEY>.<ext>", the decoded body. KEY is the
// upper-case hex MD5 of the URL's absolute string (one trailing "/" dropped); ext is the URL path's
// extension as written, or "html" when there is none or it names a server page ("php", "asp"...).
// A URL has one entry: storing it in one store removes it from the other, and a write that fails
// leaves no half entry behind.
//
// Setting a storage path clears the session store of the old and of the new path, so session
// entries live until the next path is set (for the shared cache: the next start of the process).
//
// Threads: every operation may be called from any thread; each holds the cache's recursive lock for
// its whole run. Failures to make, list or clear the cache folders raise base::Exception
// ("FileExistsAtCachePath", "FailedToCreateCacheDirectory", "FailedToTraverseCacheDirectory",
// "FailedToRemoveCacheFile").

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/thread.h"
#include "platform/base/value.h"
#include "src/Libs/HCHTTP/HCCacheDelegate.h"

// The stored header holding a response's expiry (seconds since 1970).
inline constexpr const char* HCCachedResponseExpiresHeader = "X-HCHTTPRequest-Expires";

class HCDownloadCache : public HCCacheDelegate {
 public:
  // The process-wide cache, storing under "HCHTTPRequestCache" in the app's caches folder. Never
  // released.
  static std::shared_ptr<HCDownloadCache> sharedCache();
  // A cache that respects cache headers, with the default policy CacheRevalidateWhenStale, that does
  // nothing until a storage path is set.
  HCDownloadCache() = default;

  int defaultCachePolicy() const override;
  // 0 keeps CacheRevalidateWhenStale.
  void setDefaultCachePolicy(int policy) override;
  std::string storagePath() const;
  void setStoragePath(const std::string& path);
  bool shouldRespectCacheControlHeaders() const { return shouldRespectCacheControlHeaders_; }
  void setShouldRespectCacheControlHeaders(bool v) { shouldRespectCacheControlHeaders_ = v; }

  bool canUseCachedDataForRequest(HCHTTPRequest& request) override;
  // Whether the stored copy of the request's URL may be used as it is.
  bool isCachedDataCurrentForRequest(HCHTTPRequest& request);
  void storeResponseForRequest(HCHTTPRequest& request, double maxAge) override;
  void updateExpiryForRequest(HCHTTPRequest& request, double maxAge) override;
  std::optional<base::Date> expiryDateForRequest(HCHTTPRequest& request, double maxAge) override;

  std::optional<HCHeaderMap> cachedResponseHeadersForURL(const base::URL& url) override;
  std::optional<std::string> cachedResponseDataForURL(const base::URL& url) override;
  std::optional<std::string> pathToCachedResponseDataForURL(const base::URL& url) override;
  std::optional<std::string> pathToCachedResponseHeadersForURL(const base::URL& url) override;
  std::optional<std::string> pathToStoreCachedResponseDataForRequest(HCHTTPRequest& request) override;
  std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(HCHTTPRequest& request) override;
  void removeCachedDataForURL(const base::URL& url) override;
  void removeCachedDataForRequest(HCHTTPRequest& request);
  void clearCachedResponsesForStoragePolicy(int storagePolicy) override;
  // A file name's path in "SessionStore" if it is there, else in "PermanentStore"; none otherwise.
  std::optional<std::string> pathToFile(const std::string& name);

  // Whether the response's "Cache-Control" or "Pragma" lets it be kept: no "no-store" or
  // "no-cache" directive in either, each directive read on its own.
  static bool serverAllowsResponseCachingForRequest(const HCHTTPRequest& request);
  // None for a URL whose absolute string is empty.
  static std::optional<std::string> keyForURL(const base::URL& url);
  // Extensions of server pages, whose bodies are stored as "html".
  static const std::vector<std::string>& fileExtensionsToHandleAsHTML();

 private:
  // The largest header file read back; the headers of a response are far smaller.
  static constexpr size_t kMaxHeaderFileSize = 1 << 20;

  std::optional<std::string> storePath(int storagePolicy) const;
  static std::string bodyFileName(const base::URL& url, const std::string& key);
  std::optional<base::Value> readHeaderFile(const std::string& path) const;
  bool writeHeaderFile(const std::string& path, const base::Value& headers) const;

  mutable base::RecursiveLock accessLock_{"HCDownloadCache"};
  int defaultCachePolicy_ = CacheRevalidateWhenStale;
  std::string storagePath_;
  bool shouldRespectCacheControlHeaders_ = true;
};
