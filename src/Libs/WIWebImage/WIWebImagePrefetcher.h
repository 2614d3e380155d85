#pragma once
// WIWebImagePrefetcher: warms the image cache from a list of URLs, at most maxConcurrentDownloads at a
// time, through a WIWebImageManager (the shared one by default). Each finished request (image or
// failure) starts the next URL; the run ends with the log line "Finished prefetching (%d successful,
// %d skipped, timeElasped %.2f)". Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/url.h"
#include "src/Libs/WIWebImage/WIWebImageManager.h"

class WIWebImagePrefetcher : public WIWebImageManagerDelegate,
                             public std::enable_shared_from_this<WIWebImagePrefetcher> {
 public:
  // Three at a time, low priority.
  static const std::shared_ptr<WIWebImagePrefetcher>& sharedImagePrefetcher();
  static std::shared_ptr<WIWebImagePrefetcher> create(std::shared_ptr<WIWebImageManager> manager);

  // Cancels a running run and starts one over `urls` (texts that are no URL count as skipped).
  void prefetchURLs(const std::vector<base::URL>& urls);
  void prefetchURLs(const std::vector<std::string>& urls);
  void cancelPrefetching();

  const std::vector<base::URL>& prefetchURLs() const { return prefetchURLs_; }
  uint32_t maxConcurrentDownloads() const { return maxConcurrentDownloads_; }
  void setMaxConcurrentDownloads(uint32_t n) { maxConcurrentDownloads_ = n; }
  int32_t options() const { return options_; }
  void setOptions(int32_t options) { options_ = options; }
  uint32_t requestedCount() const { return requestedCount_; }
  uint32_t finishedCount() const { return finishedCount_; }
  uint32_t skippedCount() const { return skippedCount_; }

  void webImageManagerDidFinishWithImage(WIWebImageManager&, const ui::ImagePtr&) override;
  void webImageManagerDidFailWithError(WIWebImageManager&, const base::ErrorPtr&) override;

  explicit WIWebImagePrefetcher(std::shared_ptr<WIWebImageManager> manager) : manager_(std::move(manager)) {}

 private:
  void startPrefetchingAtIndex(uint32_t index);
  void requestFinished();

  std::shared_ptr<WIWebImageManager> manager_;
  std::vector<base::URL> prefetchURLs_;
  uint32_t maxConcurrentDownloads_ = 3;
  int32_t options_ = WIImageOptionLowPriority;
  uint32_t requestedCount_ = 0, finishedCount_ = 0, skippedCount_ = 0;
  double startedTime_ = 0;
};
