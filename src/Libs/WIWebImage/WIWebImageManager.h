#pragma once
// WIWebImageManager: serves the image of a URL from the image cache, downloading it only on a miss,
// with one downloader per URL however many delegates wait for it, and a list of URLs whose download
// gave no image, which are not fetched again unless a request asks for a retry.
//
// A request: the cache is asked first (memory hits answer inside the request call; disk answers come
// from the main run loop); on a miss the URL's downloader is created or joined. The first request's
// record (its options) stays the downloader's: it decides memory-only storage and blacklisting.
// Delegates are held weakly and compared by identity; cancelForDelegate() forgets every pending
// request of a delegate and cancels a downloader nobody else waits for.
//
// Callbacks (main thread): for each waiting request, all three "finish" variants and then the success
// block; or all three "fail" variants and then the failure block (a nil error when the bytes formed
// no image); partial images through both "progress" variants, newest request first. A URL on the
// failed list requested without retry fails from the main run loop with WIWebImageErrorFailedURL, so
// waiters go on. Everything is main-thread code.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/error_list.h"
#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/ui/image.h"
#include "src/Libs/WIWebImage/WIImageCache.h"
#include "src/Libs/WIWebImage/WIWebImageDownloader.h"

enum WIImageOptions : int32_t {
  WIImageOptionRetryFailed = 1,
  WIImageOptionLowPriority = 2,
  WIImageOptionMemoryOnly = 4,
  WIImageOptionProgressive = 8,
};

inline constexpr const char* kWIWebImageErrorDomain = "WIWebImageErrorDomain";
#define WI_WEB_IMAGE_ERRORS(X)                                              \
  /* The URL's download gave no image before; it is fetched again only with \
     WIImageOptionRetryFailed. */                                           \
  X(FailedURL, -1, "The URL gave no image before.")
enum class WIWebImageError : long { WI_WEB_IMAGE_ERRORS(LW_ERROR_ENUMERATOR) };
LW_ERROR_CODES(WIWebImageError, kWIWebImageErrorCodes, WI_WEB_IMAGE_ERRORS)
LW_ERROR_DOMAIN(kWIWebImageErrorCodes, kWIWebImageErrorDomain)

class WIWebImageManager;

// All optional. userInfo is the caller's value (nil when none was given).
class WIWebImageManagerDelegate {
 public:
  virtual ~WIWebImageManagerDelegate() = default;
  virtual void webImageManagerDidFinishWithImage(WIWebImageManager&, const ui::ImagePtr&) {}
  virtual void webImageManagerDidFinishWithImageForURL(WIWebImageManager&, const ui::ImagePtr&,
                                                       const base::URL&) {}
  virtual void webImageManagerDidFinishWithImageForURLUserInfo(WIWebImageManager&, const ui::ImagePtr&,
                                                               const base::URL&,
                                                               const base::Value& /*userInfo*/) {}
  virtual void webImageManagerDidProgressWithPartialImageForURL(WIWebImageManager&, const ui::ImagePtr&,
                                                                const base::URL&) {}
  virtual void webImageManagerDidProgressWithPartialImageForURLUserInfo(WIWebImageManager&,
                                                                        const ui::ImagePtr&, const base::URL&,
                                                                        const base::Value&) {}
  virtual void webImageManagerDidFailWithError(WIWebImageManager&, const base::ErrorPtr&) {}
  virtual void webImageManagerDidFailWithErrorForURL(WIWebImageManager&, const base::ErrorPtr&,
                                                     const base::URL&) {}
  virtual void webImageManagerDidFailWithErrorForURLUserInfo(WIWebImageManager&, const base::ErrorPtr&,
                                                             const base::URL&, const base::Value&) {}
};

using WIWebImageSuccessBlock = std::function<void(const ui::ImagePtr&)>;
using WIWebImageFailureBlock = std::function<void(const base::ErrorPtr&)>;

class WIWebImageManager : public WIImageCacheDelegate,
                          public WIWebImageDownloaderDelegate,
                          public std::enable_shared_from_this<WIWebImageManager> {
 public:
  using CacheKeyFilter = std::function<std::string(const base::URL&)>;

  // Over the shared image cache; made on first use.
  static const std::shared_ptr<WIWebImageManager>& sharedManager();
  // A manager over another cache (which must outlive it).
  static std::shared_ptr<WIWebImageManager> create(WIImageCache& cache);

  std::string cacheKeyForURL(const base::URL& url) const;
  void setCacheKeyFilter(CacheKeyFilter filter);
  // From the cache, synchronously (memory, then disk).
  ui::ImagePtr imageWithURL(const base::URL& url);

  void downloadWithURL(const std::optional<base::URL>& url, std::weak_ptr<WIWebImageManagerDelegate> delegate,
                       int32_t options = 0, base::Value userInfo = {},
                       WIWebImageSuccessBlock success = nullptr, WIWebImageFailureBlock failure = nullptr);
  // A text that is no URL does nothing.
  void downloadWithURL(const std::string& url, std::weak_ptr<WIWebImageManagerDelegate> delegate,
                       int32_t options = 0, base::Value userInfo = {},
                       WIWebImageSuccessBlock success = nullptr, WIWebImageFailureBlock failure = nullptr);
  void downloadWithURL(const std::optional<base::URL>& url, std::weak_ptr<WIWebImageManagerDelegate> delegate,
                       bool retryFailed, bool lowPriority = false) {
    downloadWithURL(
        url, std::move(delegate),
        (retryFailed ? WIImageOptionRetryFailed : 0) | (lowPriority ? WIImageOptionLowPriority : 0));
  }
  void cancelForDelegate(const std::weak_ptr<WIWebImageManagerDelegate>& delegate);

  // For tests and diagnostics.
  size_t pendingCacheQueries() const { return cacheWaiters_.size(); }
  size_t pendingDownloads() const { return downloads_.size(); }
  size_t runningDownloaders() const { return downloaderForURL_.size(); }
  bool isFailedURL(const base::URL& url) const;
  WIImageCache& imageCache() { return cache_; }

  // Cache and downloader answers.
  void imageCacheDidFindImage(WIImageCache&, const ui::ImagePtr&, const std::string&,
                              const base::Value&) override;
  void imageCacheDidNotFindImageForKey(WIImageCache&, const std::optional<std::string>&,
                                       const base::Value&) override;
  bool answersPartialImage() const override { return true; }
  bool answersFinishedImage() const override { return true; }
  void imageDownloaderDidFinishWithImage(WIWebImageDownloader&, const ui::ImagePtr&) override;
  void imageDownloaderDidUpdatePartialImage(WIWebImageDownloader&, const ui::ImagePtr&) override;
  void imageDownloaderDidFailWithError(WIWebImageDownloader&, const base::ErrorPtr&) override;

  explicit WIWebImageManager(WIImageCache& cache) : cache_(cache) {}

 private:
  struct Record;
  struct CacheWaiter {
    std::weak_ptr<WIWebImageManagerDelegate> delegate;
    base::URL url;
  };
  struct Download {
    std::weak_ptr<WIWebImageManagerDelegate> delegate;
    std::shared_ptr<WIWebImageDownloader> downloader;
    std::shared_ptr<Record> record;
  };

  // The index of the first waiting (delegate, URL) pair; none when it was cancelled.
  std::optional<size_t> waitingPosition(const Record& record) const;
  // The request of a cache answer, taken off the waiting list; null when it was cancelled meanwhile.
  std::shared_ptr<Record> takeWaiting(const base::Value& userInfo);
  // Takes the downloader's entries out of the list, newest first.
  std::vector<Download> takeDownloads(const WIWebImageDownloader& downloader);
  void forgetDownloader(const WIWebImageDownloader& downloader);
  void finish(const Record& record, const ui::ImagePtr& image);
  void failRequest(const Record& record, const base::ErrorPtr& error);

  WIImageCache& cache_;
  std::vector<CacheWaiter> cacheWaiters_;
  std::vector<Download> downloads_;
  std::map<std::string, std::shared_ptr<WIWebImageDownloader>> downloaderForURL_;
  std::vector<base::URL> failedURLs_;
  mutable std::mutex filterMu_;  // guards cacheKeyFilter_
  CacheKeyFilter cacheKeyFilter_;
};
