#pragma once
// HCRequestCacheUse: a request's use of its download cache. It holds the cache (weakly: the caller
// owns it), the seconds a stored reply stays fresh, whether this run was answered from the cache, and
// whether the request is being answered on the thread that started it.
//
// Threads. The cache and the seconds may be read and set from any thread (the object's own lock, an
// atomic). The answered flags belong to the request's thread, under the request's cancelledLock.

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/base/error.h"
#include "platform/base/field_lock.h"
#include "src/Libs/HCHTTP/request/HCCacheDelegate.h"

class HCRequestCacheUse {
 public:
  std::shared_ptr<HCCacheDelegate> cache() const;
  void setCache(const std::shared_ptr<HCCacheDelegate>& cache);

  // Seconds a stored reply stays fresh (0: the reply's own headers decide).
  double secondsToCache() const { return secondsToCache_.load(); }
  void setSecondsToCache(double seconds) { secondsToCache_ = seconds; }

  // Whether this run's reply came from the cache. A run starts without it.
  bool usedCachedResponse() const { return usedCachedResponse_; }
  void setUsedCachedResponse(bool used) { usedCachedResponse_ = used; }

  // While an Answering lives, the request is being answered on the thread that started it.
  bool answeringWhereStarted() const { return answeringWhereStarted_; }
  class Answering {
   public:
    explicit Answering(HCRequestCacheUse& use) : use_(use) { use_.answeringWhereStarted_ = true; }
    ~Answering() { use_.answeringWhereStarted_ = false; }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;

   private:
    HCRequestCacheUse& use_;
  };

  // The cache a finished reply goes into: none when there is no cache, the reply came from it, the
  // body file failed, the reply is a redirect or a challenge still to be followed, or the policy
  // skips writing.
  struct Reply {
    int cachePolicy;
    bool fileFailed;
    bool redirectPending;
    bool authenticationPending;
  };
  std::shared_ptr<HCCacheDelegate> cacheToStore(const Reply& reply) const;

  // The cache and the seconds (not the run's flags) into `other`.
  void copyTo(HCRequestCacheUse& other) const;

 private:
  mutable base::FieldLock mu_;
  std::weak_ptr<HCCacheDelegate> cache_;  // under mu_
  std::atomic<double> secondsToCache_{0};
  bool usedCachedResponse_ = false;
  bool answeringWhereStarted_ = false;
};
