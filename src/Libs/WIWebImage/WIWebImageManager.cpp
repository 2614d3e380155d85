/*
 * Routes each image request through the cache first and, on a miss, to a downloader shared by
 * every request for the same URL, then answers the delegate's callbacks and the success or failure
 * block. A request is wrapped in a Record that travels as the cache query's user info and as the
 * first requester's downloader user info. cacheWaiters_ holds it by delegate and URL until the
 * cache answers, and downloads_ then pairs it with its downloader until that downloader finishes
 * or fails. A finished image goes into the cache; a URL whose bytes formed no image joins
 * failedURLs_, which later requests fail at once unless they ask for a retry. The lists have no
 * lock; only the cache-key filter sits behind filterMu_.
 */
#include "src/Libs/WIWebImage/WIWebImageManager.h"

#include <algorithm>
#include <new>

#include "platform/base/dispatch.h"

// One request; travels as the cache query's user info and as its downloader's user info.
struct WIWebImageManager::Record : base::Object {
  // Held weakly: a request keeps no delegate alive, and callbacks to a delegate that is gone are
  // skipped while the blocks still run.
  std::weak_ptr<WIWebImageManagerDelegate> delegate;
  base::URL url;
  int32_t options = 0;
  base::Value userInfo;  // nil when the caller gave none
  WIWebImageSuccessBlock success;
  WIWebImageFailureBlock failure;

  // Being a base::Object lets the record ride inside a base::Value and come back out through
  // as<Record>().
  Record(base::URL u) : url(std::move(u)) {}
  std::string className() const override { return "WIWebImageRequest"; }
};

namespace {

bool sameDelegate(const std::weak_ptr<WIWebImageManagerDelegate>& a,
                  const std::weak_ptr<WIWebImageManagerDelegate>& b) {
  // Compares ownership, not the pointer, so an expired weak_ptr still matches the entries made
  // from the same delegate; cancelling for a delegate that has already gone still finds them.
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

const std::shared_ptr<WIWebImageManager>& WIWebImageManager::sharedManager() {
  // Allocated and never destroyed, so the manager outlives other statics at exit.
  static const auto& manager =
      *new const std::shared_ptr<WIWebImageManager>(create(WIImageCache::sharedImageCache()));
  return manager;
}

std::shared_ptr<WIWebImageManager> WIWebImageManager::create(WIImageCache& cache) {
  return std::make_shared<WIWebImageManager>(cache);
}

std::string WIWebImageManager::cacheKeyForURL(const base::URL& url) const {
  CacheKeyFilter filter;
  {
    std::lock_guard lock(filterMu_);
    // The filter is copied under the lock and run outside it, so a slow filter holds up no caller
    // of setCacheKeyFilter.
    filter = cacheKeyFilter_;
  }
  return filter ? filter(url) : url.absoluteString();
}

void WIWebImageManager::setCacheKeyFilter(CacheKeyFilter filter) {
  std::lock_guard lock(filterMu_);
  cacheKeyFilter_ = std::move(filter);
}

ui::ImagePtr WIWebImageManager::imageWithURL(const base::URL& url) {
  return cache_.imageFromKey(cacheKeyForURL(url));
}

bool WIWebImageManager::isFailedURL(const base::URL& url) const {
  // Matches on the absolute URL string, not on the cache key.
  return std::any_of(failedURLs_.begin(), failedURLs_.end(),
                     [&](const base::URL& u) { return u.absoluteString() == url.absoluteString(); });
}

void WIWebImageManager::downloadWithURL(const std::string& url,
                                        std::weak_ptr<WIWebImageManagerDelegate> delegate, int32_t options,
                                        base::Value userInfo, WIWebImageSuccessBlock success,
                                        WIWebImageFailureBlock failure) {
  downloadWithURL(base::URL::parse(url), std::move(delegate), options, std::move(userInfo),
                  std::move(success), std::move(failure));
}

void WIWebImageManager::downloadWithURL(const std::optional<base::URL>& url,
                                        std::weak_ptr<WIWebImageManagerDelegate> delegate, int32_t options,
                                        base::Value userInfo, WIWebImageSuccessBlock success,
                                        WIWebImageFailureBlock failure) {
  // No URL or no live delegate drops the request silently: neither block runs.
  if (!url || delegate.expired()) return;
  auto record = std::make_shared<Record>(*url);
  record->delegate = delegate;
  record->options = options;
  record->userInfo = std::move(userInfo);
  record->success = std::move(success);
  record->failure = std::move(failure);
  // Registered before the cache is asked, so takeWaiting finds it when the answer comes.
  cacheWaiters_.push_back({delegate, *url});
  if (!(options & WIImageOptionRetryFailed) && isFailedURL(*url)) {
    // Answered from the loop, like a cache query, so a request made from inside a callback does not
    // recurse and a cancel in between still silences it.
    std::weak_ptr<WIWebImageManager> weak = weak_from_this();
    base::dispatchMain([weak, record] {
      auto self = weak.lock();
      if (!self || !self->takeWaiting(base::Value(record))) return;
      self->failRequest(
          *record, base::Error::make(kWIWebImageErrorDomain, static_cast<long>(WIWebImageError::FailedURL),
                                     errorCodeText(WIWebImageError::FailedURL)));
    });
    return;
  }
  // The cache answers into imageCacheDidFindImage or imageCacheDidNotFindImageForKey with the
  // record as user info.
  cache_.queryDiskCacheForKey(cacheKeyForURL(*url), weak_from_this(), base::Value(record));
}

std::optional<size_t> WIWebImageManager::waitingPosition(const Record& record) const {
  // Matches by delegate and URL, not by record, so two identical requests are answered in turn,
  // each answer removing one waiter; a cancelled one leaves nothing to match and its late answer
  // is dropped.
  for (size_t i = 0; i < cacheWaiters_.size(); ++i)
    if (sameDelegate(cacheWaiters_[i].delegate, record.delegate) &&
        cacheWaiters_[i].url.absoluteString() == record.url.absoluteString())
      return i;
  return std::nullopt;
}

void WIWebImageManager::finish(const Record& record, const ui::ImagePtr& image) {
  if (auto d = record.delegate.lock()) {
    // All three delegate variants are called, then the success block.
    d->webImageManagerDidFinishWithImage(*this, image);
    d->webImageManagerDidFinishWithImageForURL(*this, image, record.url);
    d->webImageManagerDidFinishWithImageForURLUserInfo(*this, image, record.url, record.userInfo);
  }
  if (record.success) record.success(image);
}

void WIWebImageManager::failRequest(const Record& record, const base::ErrorPtr& error) {
  if (auto d = record.delegate.lock()) {
    d->webImageManagerDidFailWithError(*this, error);
    d->webImageManagerDidFailWithErrorForURL(*this, error, record.url);
    d->webImageManagerDidFailWithErrorForURLUserInfo(*this, error, record.url, record.userInfo);
  }
  if (record.failure) record.failure(error);
}

std::shared_ptr<WIWebImageManager::Record> WIWebImageManager::takeWaiting(const base::Value& userInfo) {
  // User info that holds no Record gives null and is ignored.
  auto record = userInfo.as<Record>();
  if (!record) return nullptr;
  auto position = waitingPosition(*record);
  if (!position) return nullptr;
  cacheWaiters_.erase(cacheWaiters_.begin() + static_cast<ptrdiff_t>(*position));
  return record;
}

void WIWebImageManager::imageCacheDidFindImage(WIImageCache&, const ui::ImagePtr& image, const std::string&,
                                               const base::Value& userInfo) {
  if (auto record = takeWaiting(userInfo)) finish(*record, image);
}

void WIWebImageManager::imageCacheDidNotFindImageForKey(WIImageCache&, const std::optional<std::string>&,
                                                        const base::Value& userInfo) {
  auto record = takeWaiting(userInfo);
  if (!record) return;
  const std::string& key = record->url.absoluteString();
  const bool lowPriority = record->options & WIImageOptionLowPriority;
  std::shared_ptr<WIWebImageDownloader> downloader;
  // Shared downloaders are keyed by absolute URL; the newest request's priority is stored on the
  // one it joins.
  if (auto it = downloaderForURL_.find(key); it != downloaderForURL_.end()) {
    downloader = it->second;
    downloader->setLowPriority(lowPriority);
  } else {
    downloader = WIWebImageDownloader::downloaderWithURL(record->url, weak_from_this(), base::Value(record),
                                                         lowPriority);
    // A downloader that could not start has answered already, before this request waited for it.
    if (!downloader->isConnected()) {
      // The null error matches the one the downloader gave to the callback that found no entry.
      failRequest(*record, nullptr);
      return;
    }
    downloaderForURL_[key] = downloader;
  }
  if ((record->options & WIImageOptionProgressive) && !downloader->progressive())
    downloader->setProgressive(true);
  downloads_.push_back({record->delegate, downloader, record});
}

std::vector<WIWebImageManager::Download> WIWebImageManager::takeDownloads(
    const WIWebImageDownloader& downloader) {
  std::vector<Download> taken;
  // Walks backwards so erasing keeps the indices below valid; the entries come out newest first,
  // e.g. [r1, r2, r3] for one downloader gives [r3, r2, r1].
  for (size_t i = downloads_.size(); i-- > 0;) {
    if (downloads_[i].downloader.get() != &downloader) continue;
    taken.push_back(std::move(downloads_[i]));
    downloads_.erase(downloads_.begin() + static_cast<ptrdiff_t>(i));
  }
  return taken;
}

void WIWebImageManager::forgetDownloader(const WIWebImageDownloader& downloader) {
  auto it = downloaderForURL_.find(downloader.url().absoluteString());
  // Checks identity so that a newer downloader registered for the same URL stays.
  if (it != downloaderForURL_.end() && it->second.get() == &downloader) downloaderForURL_.erase(it);
}

void WIWebImageManager::imageDownloaderDidUpdatePartialImage(WIWebImageDownloader& downloader,
                                                             const ui::ImagePtr& image) {
  // Records are collected first, so a callback that cancels and so changes downloads_ does not
  // disturb the loop.
  std::vector<std::shared_ptr<Record>> records;
  for (size_t i = downloads_.size(); i-- > 0;)
    if (downloads_[i].downloader.get() == &downloader) records.push_back(downloads_[i].record);
  for (const auto& record : records) {
    if (auto d = record->delegate.lock()) {
      d->webImageManagerDidProgressWithPartialImageForURL(*this, image, record->url);
      d->webImageManagerDidProgressWithPartialImageForURLUserInfo(*this, image, record->url,
                                                                  record->userInfo);
    }
  }
}

void WIWebImageManager::imageDownloaderDidFinishWithImage(WIWebImageDownloader& downloader,
                                                          const ui::ImagePtr& image) {
  // Keeps the downloader alive while its entries go.
  auto keep = downloader.shared_from_this();
  // The first requester's options decide the cache write and whether the URL counts as failed for
  // everyone who shared the download.
  auto first = downloader.userInfo().as<Record>();
  const int32_t options = first ? first->options : 0;
  // Forgotten before the callbacks, so a request they make starts afresh instead of joining a
  // downloader that has ended.
  forgetDownloader(downloader);
  for (const auto& entry : takeDownloads(downloader)) {
    if (image)
      finish(*entry.record, image);
    else
      failRequest(*entry.record, nullptr);
  }
  // The copy of the bytes the cache keeps is made once the waiters have their answer: without the
  // memory for it the picture is only not kept (a later request downloads it again).
  if (image) {
    try {
      // The cache is handed its own copy of the downloaded bytes.
      const base::Data data(downloader.imageData());
      cache_.storeImage(image, data, cacheKeyForURL(downloader.url()), !(options & WIImageOptionMemoryOnly));
    } catch (const std::bad_alloc&) {
    }
  } else if (!(options & WIImageOptionRetryFailed) && !isFailedURL(downloader.url())) {
    // Each URL is listed once; a null image is the only finish that adds it.
    failedURLs_.push_back(downloader.url());
  }
}

void WIWebImageManager::imageDownloaderDidFailWithError(WIWebImageDownloader& downloader,
                                                        const base::ErrorPtr& error) {
  // Locking the weak reference gives null instead of throwing when no shared owner exists.
  auto keep = downloader.weak_from_this().lock();
  forgetDownloader(downloader);
  for (const auto& entry : takeDownloads(downloader)) failRequest(*entry.record, error);
}

void WIWebImageManager::cancelForDelegate(const std::weak_ptr<WIWebImageManagerDelegate>& delegate) {
  // Waiters simply vanish, so the cache answers they await find nothing and are dropped.
  std::erase_if(cacheWaiters_, [&](const CacheWaiter& w) { return sameDelegate(w.delegate, delegate); });
  std::vector<std::shared_ptr<WIWebImageDownloader>> dropped;
  for (size_t i = downloads_.size(); i-- > 0;) {
    if (!sameDelegate(downloads_[i].delegate, delegate)) continue;
    dropped.push_back(downloads_[i].downloader);
    downloads_.erase(downloads_.begin() + static_cast<ptrdiff_t>(i));
  }
  for (const auto& downloader : dropped) {
    // A downloader another delegate still waits for keeps running: with entries A (delegate d1)
    // and B (d2) on downloader X, cancelling d1 removes A, but B keeps X alive.
    bool waitedFor = std::any_of(downloads_.begin(), downloads_.end(),
                                 [&](const Download& d) { return d.downloader == downloader; });
    if (waitedFor) continue;
    downloader->cancel();
    // Forgotten so that the next request for this URL starts a fresh downloader instead of joining
    // the cancelled one.
    forgetDownloader(*downloader);
  }
}
