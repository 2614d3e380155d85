#pragma once
// HCCacheDelegate: what a request holds as its download cache and consults on its way. The cache
// itself (responses on disk, one header file and one body file per URL) implements it.
//
// A request asks, on its own thread (the network thread), in this order: when it starts, the
// cache's defaultCachePolicy (for a request policy of CacheUseDefault) and canUseCachedDataForRequest
// (true: the request is answered from the cache without a connection, through useDataFromCache; a
// request on a queue asks these first on the thread that starts it, and is answered there on true,
// else asks again on the network thread);
// otherwise, with CacheRevalidateWhenStale or CacheRevalidateAlways, the stored headers of the URL for
// "If-None-Match" and "If-Modified-Since". When the response head arrives it asks
// canUseCachedDataForRequest again (a 304 confirming the stored copy: updateExpiryForRequest, then the
// cache answers). At the end of a reply not taken from the cache: storeResponseForRequest. When the
// request fails and its policy has CacheFallBackOnFailure: canUseCachedDataForRequest, then the cache
// answers instead of the failure. Every call may come from any request's thread; an implementation
// guards itself.

#include <optional>
#include <string>

#include "platform/base/date.h"
#include "platform/base/url.h"
#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"

class HCHTTPRequest;

// Cache policy of a request: bit flags.
enum HCCachePolicy : int {
  CacheUseDefault = 0,
  CacheSkipRead = 1,
  CacheSkipWrite = 2,
  CacheRevalidateWhenStale = 4,
  CacheRevalidateAlways = 8,
  CacheUseIfPresent = 16,
  CacheNeverLoad = 32,
  CacheFallBackOnFailure = 64,
};

// Where a response is stored.
enum HCCacheStoragePolicy : int {
  CacheStoreSession = 0,
  CacheStorePermanent = 1,
};

// The stored header naming the status code of a cached response.
inline constexpr const char* HCCachedResponseStatusCodeHeader = "X-HCHTTPRequest-Response-Status-Code";

class HCCacheDelegate {
 public:
  virtual ~HCCacheDelegate() = default;

  virtual int defaultCachePolicy() const = 0;
  virtual void setDefaultCachePolicy(int policy) = 0;
  // Whether the request may be answered from the stored copy now.
  virtual bool canUseCachedDataForRequest(HCHTTPRequest& request) = 0;
  // Stores the request's response (headers, status, body), fresh for maxAge seconds when not 0.
  virtual void storeResponseForRequest(HCHTTPRequest& request, double maxAge) = 0;
  // The server confirmed the stored copy: its expiry is computed again.
  virtual void updateExpiryForRequest(HCHTTPRequest& request, double maxAge) = 0;
  virtual std::optional<base::Date> expiryDateForRequest(HCHTTPRequest& request, double maxAge) = 0;
  // The stored headers of a URL, the status code among them (HCCachedResponseStatusCodeHeader).
  virtual std::optional<HCHeaderMap> cachedResponseHeadersForURL(const base::URL& url) = 0;
  virtual std::optional<std::string> cachedResponseDataForURL(const base::URL& url) = 0;
  // The path of the stored body of a URL; none when nothing is stored.
  virtual std::optional<std::string> pathToCachedResponseDataForURL(const base::URL& url) = 0;
  // The path of the stored headers of a URL; none when nothing is stored.
  virtual std::optional<std::string> pathToCachedResponseHeadersForURL(const base::URL&) {
    return std::nullopt;
  }
  // Where a response of the request would be stored (body and headers); none when the cache keeps
  // no files.
  virtual std::optional<std::string> pathToStoreCachedResponseDataForRequest(HCHTTPRequest&) {
    return std::nullopt;
  }
  virtual std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(HCHTTPRequest&) {
    return std::nullopt;
  }
  virtual void removeCachedDataForURL(const base::URL& url) = 0;
  // Removes every response stored with the storage policy.
  virtual void clearCachedResponsesForStoragePolicy(int storagePolicy) = 0;

  // A request's look at the cache (the decision, then the stored headers and body it answers with or
  // revalidates) runs between beginLook and endLook on one thread, maybe nested: within it a cache may
  // take each file's status once, as if the whole look happened at the first. LookScope pairs them.
  virtual void beginLook() {}
  virtual void endLook() {}
  class LookScope {
   public:
    explicit LookScope(HCCacheDelegate& cache) : cache_(cache) { cache_.beginLook(); }
    ~LookScope() { cache_.endLook(); }
    LookScope(const LookScope&) = delete;
    LookScope& operator=(const LookScope&) = delete;

   private:
    HCCacheDelegate& cache_;
  };
};
