/*
 * Holds a request's cache weakly behind a lock and picks where a finished reply goes: the reply's
 * checks run first, then the weak pointer is locked, so a cache already gone also gives null.
 */
#include "src/Libs/HCHTTP/request/HCRequestCacheUse.h"

std::shared_ptr<HCCacheDelegate> HCRequestCacheUse::cache() const {
  std::lock_guard lock(mu_);
  return cache_.lock();
}

void HCRequestCacheUse::setCache(const std::shared_ptr<HCCacheDelegate>& cache) {
  std::lock_guard lock(mu_);
  cache_ = cache;
}

std::shared_ptr<HCCacheDelegate> HCRequestCacheUse::cacheToStore(const Reply& reply) const {
  if (usedCachedResponse_ || reply.fileFailed || reply.redirectPending || reply.authenticationPending ||
      (reply.cachePolicy & CacheSkipWrite)) {
    return nullptr;
  }
  return cache();
}

void HCRequestCacheUse::copyTo(HCRequestCacheUse& other) const {
  other.setCache(cache());
  other.secondsToCache_ = secondsToCache_.load();
}
