/*
 * Runs a prefetch over a URL list through the manager, keeping up to maxConcurrentDownloads_
 * requests out at once. Each finish or failure callback counts the request and starts the next
 * unrequested index, and the run is logged as finished once every requested URL has answered.
 * requestedCount_ serves both as the next index and as the count of started requests.
 */
#include "src/Libs/WIWebImage/WIWebImagePrefetcher.h"

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/base/sequence_checker.h"

const std::shared_ptr<WIWebImagePrefetcher>& WIWebImagePrefetcher::sharedImagePrefetcher() {
  LW_DCHECK_MAIN_THREAD();
  // Built once on first call and never destroyed; it wraps the shared manager.
  static auto& prefetcher =
      *new std::shared_ptr<WIWebImagePrefetcher>(create(WIWebImageManager::sharedManager()));
  return prefetcher;
}

std::shared_ptr<WIWebImagePrefetcher> WIWebImagePrefetcher::create(
    std::shared_ptr<WIWebImageManager> manager) {
  LW_DCHECK_MAIN_THREAD();
  return std::make_shared<WIWebImagePrefetcher>(std::move(manager));
}

void WIWebImagePrefetcher::prefetchURLs(const std::vector<std::string>& urls) {
  LW_DCHECK_MAIN_THREAD();
  std::vector<base::URL> parsed;
  for (const auto& text : urls)
    if (auto url = base::URL::parse(text)) parsed.push_back(*url);
  prefetchURLs(parsed);
}

void WIWebImagePrefetcher::prefetchURLs(const std::vector<base::URL>& urls) {
  LW_DCHECK_MAIN_THREAD();
  // Cancelling first resets the counters, so a new list always starts at index 0, and the manager
  // forgets the requests still pending for the old list.
  cancelPrefetching();
  startedTime_ = base::now();
  prefetchURLs_ = urls;
  // A request answered at once (a memory hit) has started its successor already, hence the count.
  for (uint32_t i = 0; requestedCount_ < prefetchURLs_.size() && i < maxConcurrentDownloads_; ++i)
    startPrefetchingAtIndex(requestedCount_);
}

void WIWebImagePrefetcher::startPrefetchingAtIndex(uint32_t index) {
  if (index >= prefetchURLs_.size()) return;
  ++requestedCount_;
  manager_->downloadWithURL(prefetchURLs_[index], weak_from_this(), options_);
}

void WIWebImagePrefetcher::webImageManagerDidFinishWithImage(WIWebImageManager&, const ui::ImagePtr&) {
  LW_DCHECK_MAIN_THREAD();
  ++finishedCount_;
  base::logf(base::LogLevel::Info, "Prefetched %d out of %d", finishedCount_,
             static_cast<uint32_t>(prefetchURLs_.size()));
  requestFinished();
}

void WIWebImagePrefetcher::webImageManagerDidFailWithError(WIWebImageManager&, const base::ErrorPtr&) {
  LW_DCHECK_MAIN_THREAD();
  ++finishedCount_;
  ++skippedCount_;
  base::logf(base::LogLevel::Info, "Prefetched %d out of %d (Failed)", finishedCount_,
             static_cast<uint32_t>(prefetchURLs_.size()));
  requestFinished();
}

void WIWebImagePrefetcher::requestFinished() {
  // While URLs remain, each answer launches exactly one more, so the number in flight stays the
  // same. For example, with 5 URLs at 3 concurrent, answers 1 and 2 start indexes 3 and 4, answers
  // 3 and 4 start nothing, and answer 5 makes finished equal requested and logs the end.
  if (prefetchURLs_.size() > requestedCount_) {
    startPrefetchingAtIndex(requestedCount_);
  } else if (finishedCount_ == requestedCount_) {
    base::logf(base::LogLevel::Info, "Finished prefetching (%d successful, %d skipped, timeElasped %.2f)",
               static_cast<uint32_t>(prefetchURLs_.size()) - skippedCount_, skippedCount_,
               base::now() - startedTime_);
  }
}

void WIWebImagePrefetcher::cancelPrefetching() {
  LW_DCHECK_MAIN_THREAD();
  prefetchURLs_.clear();
  requestedCount_ = finishedCount_ = skippedCount_ = 0;
  manager_->cancelForDelegate(weak_from_this());
}
