// The image loader against a real nginx serving pictures made at test time: baseline and progressive
// JPEGs from libjpeg-turbo's cjpeg, an interlaced PNG, a truncated file, a page that is no image and a
// 404, with a rate limit on /slow/ for progressive downloads.

#include "src/Libs/WIWebImage/WIWebImageManager.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/notification_center.h"
#include "src/Libs/WIWebImage/WIWebImageCategories.h"
#include "src/Libs/WIWebImage/WIWebImageDecoder.h"
#include "src/Libs/WIWebImage/WIWebImageDownloader.h"
#include "src/Libs/WIWebImage/WIWebImagePrefetcher.h"
#include "tests/src/Libs/WIWebImage/web_image_env.h"
#include "tests/support/failing_new.h"
#include "tests/support/image_tools.h"
#include "tests/support/nginx_server.h"

namespace {

using webimage_test::picture;
using webimage_test::runMainUntil;

// Size of the baseline JPEG and both PNGs; tests check a decoded picture's pixelWidth against kW
// to tell it from the 256-pixel progressive file and from the 1x1 placeholder.
constexpr int kW = 160, kH = 120;

// Counts the downloaders' start and stop notifications.
struct NotificationCount {
  // The observer lambdas capture this, so a count must stay where it was built for as long as
  // either notification can arrive; each test keeps it as a local for its whole body.
  NotificationCount() {
    auto& center = base::NotificationCenter::defaultCenter();
    start = center.addObserverForName(WIWebImageDownloader::kStartNotification, base::Value(),
                                      [this](const base::Notification&) { ++starts; });
    stop = center.addObserverForName(WIWebImageDownloader::kStopNotification, base::Value(),
                                     [this](const base::Notification&) { ++stops; });
  }
  int starts = 0, stops = 0;
  // The tokens returned by addObserverForName, held for the lifetime of the count.
  std::shared_ptr<const void> start, stop;
};

// Records every manager callback. A final image or a failure each add one to done, so tests wait
// for done rather than for a particular outcome.
class Waiter : public WIWebImageManagerDelegate {
 public:
  void webImageManagerDidFinishWithImageForURLUserInfo(WIWebImageManager&, const ui::ImagePtr& image,
                                                       const base::URL&, const base::Value&) override {
    images.push_back(image);
    ++done;
  }
  void webImageManagerDidProgressWithPartialImageForURL(WIWebImageManager&, const ui::ImagePtr& image,
                                                        const base::URL&) override {
    partials.push_back(image);
    // Counts only partials that arrive while no final image has come yet; if it equals
    // partials.size(), no partial followed the final image.
    partialsBeforeFinal += images.empty() ? 1 : 0;
  }
  void webImageManagerDidFailWithErrorForURLUserInfo(WIWebImageManager&, const base::ErrorPtr& error,
                                                     const base::URL&, const base::Value&) override {
    errors.push_back(error);
    ++done;
  }
  std::vector<ui::ImagePtr> images, partials;
  std::vector<base::ErrorPtr> errors;
  int done = 0, partialsBeforeFinal = 0;
};

class WIWebImageNginx : public webimage_test::SandboxTest {
 protected:
  // Each test gets its own nginx, freshly made pictures and an empty cache in its sandbox; an
  // ASSERT here stops the test when nginx or cjpeg is missing.
  void SetUp() override {
    SandboxTest::SetUp();
    const std::string nginx = testsupport::NginxServer::findBinary();
    ASSERT_FALSE(nginx.empty()) << "nginx is not installed (Debian package nginx-light)";
    // The types block gives each extension its MIME type. The map gives $wi_rate a 6k limit for
    // URIs under /slow/ and 0, meaning no limit, for everything else, so only the progressive file
    // is throttled and reaches the client in several chunks.
    ASSERT_TRUE(server_.start(nginx, "wiweb-nginx",
                              " types { image/jpeg jpg; image/png png; text/html html; }\n"
                              " map $uri $wi_rate { ~^/slow/ 6k; default 0; }\n"
                              " limit_rate $wi_rate;\n"))
        << "nginx did not start";
    // Baseline is kW x kH; the progressive JPEG is 256 x 256 and is served only under /slow/.
    baseline_ = testsupport::cjpeg(kW, kH, false);
    progressive_ = testsupport::cjpeg(256, 256, true, 92);
    ASSERT_FALSE(baseline_.empty()) << "cjpeg failed (Debian package libjpeg-turbo-progs)";
    ASSERT_FALSE(progressive_.empty());
    // Six identical copies, img/0 to img/5, give tests separate URLs, so an image cached in one
    // step is never a memory hit for another.
    for (int i = 0; i < 6; ++i) server_.write("img/" + std::to_string(i) + ".jpg", baseline_);
    server_.write("slow/progressive.jpg", progressive_);
    server_.write("interlaced.png", testsupport::pngFile(kW, kH, true));
    // Only the first 300 bytes of a non-interlaced PNG.
    server_.write("truncated.png", testsupport::pngFile(kW, kH, false).substr(0, 300));
    server_.write("page.html", "<html>captive portal</html>");
    // A file of zero bytes.
    server_.write("empty.jpg", "");
    // The cache lives under the per-test sandbox folder, so disk counts and file reads start from
    // nothing; the manager is created on top of it.
    cache_ = std::make_unique<WIImageCache>(cacheFolder());
    manager_ = WIWebImageManager::create(*cache_);
  }
  // Dereferences the parse result unchecked; server_.url builds the absolute URL for a path on
  // this server.
  base::URL url(const std::string& path) const { return *base::URL::parse(server_.url(path)); }

  testsupport::NginxServer server_;
  std::string baseline_, progressive_;
  std::unique_ptr<WIImageCache> cache_;
  std::shared_ptr<WIWebImageManager> manager_;
};

class DownloaderRecorder : public WIWebImageDownloaderDelegate {
 public:
  // Returning true makes the downloader report through imageDownloaderDidFinishWithImage. ended
  // counts that call and failures alike, so it reaches 1 whatever the outcome.
  bool answersFinishedImage() const override { return true; }
  void imageDownloaderDidFinish(WIWebImageDownloader&) override { ++finishes; }
  void imageDownloaderDidFinishWithImage(WIWebImageDownloader&, const ui::ImagePtr& image) override {
    images.push_back(image);
    ++ended;
  }
  void imageDownloaderDidFailWithError(WIWebImageDownloader&, const base::ErrorPtr& error) override {
    errors.push_back(error);
    ++ended;
  }
  int finishes = 0, ended = 0;
  std::vector<ui::ImagePtr> images;
  std::vector<base::ErrorPtr> errors;
};

TEST_F(WIWebImageNginx, DownloaderEndingsAndTheirNotifications) {
  struct Case {
    const char* path;
    bool image;      // an image reaches the delegate
    long errorCode;  // 0: no failure
  } cases[] = {
      {"/img/0.jpg", true, 0},  {"/interlaced.png", true, 0}, {"/missing.jpg", false, 404},
      {"/empty.jpg", false, 0}, {"/page.html", false, 0},     {"/truncated.png", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    NotificationCount count;
    auto recorder = std::make_shared<DownloaderRecorder>();
    auto downloader = WIWebImageDownloader::downloaderWithURL(url(c.path), recorder);
    // Checked before any loop run, so the start must be posted inside downloaderWithURL.
    EXPECT_EQ(count.starts, 1);
    ASSERT_TRUE(runMainUntil([&] { return recorder->ended == 1; }));
    // Its predicate is already true; it is here so queued main-loop work gets a chance to run
    // before the stop count is checked for a second stop.
    EXPECT_TRUE(runMainUntil([] { return true; }));
    EXPECT_EQ(count.stops, 1) << "exactly one stop";
    // An HTTP failure carries the status code in NSURLErrorDomain. No image callback and no
    // didFinish follow it.
    if (c.errorCode) {
      ASSERT_EQ(recorder->errors.size(), 1u);
      ASSERT_TRUE(recorder->errors[0]);
      EXPECT_EQ(recorder->errors[0]->domain(), "NSURLErrorDomain");
      EXPECT_EQ(recorder->errors[0]->code(), c.errorCode);
      EXPECT_TRUE(recorder->images.empty()) << "no image callback follows";
      EXPECT_EQ(recorder->finishes, 0);
    } else {
      EXPECT_TRUE(recorder->errors.empty());
      ASSERT_EQ(recorder->images.size(), 1u);
      EXPECT_EQ(recorder->finishes, 1);
      // Every non-error case gives exactly one image callback; only its pointer tells a decoded
      // picture from bytes that were no image.
      EXPECT_EQ(recorder->images[0] != nullptr, c.image);
      if (c.image) {
        EXPECT_EQ(recorder->images[0]->pixelWidth(), kW);
      }
    }
    EXPECT_FALSE(downloader->isConnected());
  }
}

// A decoded picture reaches its waiters even when there is no memory for the copy of its bytes the
// cache would keep.
TEST_F(WIWebImageNginx, AnImageWithoutTheMemoryForItsCacheCopyStillReachesItsWaiters) {
  // Needs the failing-allocation support from failing_new.h.
  LW_NEEDS_FAILING_ALLOCATIONS();
  base::OperationQueue& decoding = WIWebImageDecoder::sharedImageDecoder().imageDecodingQueue();
  NotificationCount count;
  auto waiter = std::make_shared<Waiter>();
  // The decoding queue belongs to the shared decoder. Holding it lets the download finish while
  // its decode waits, so the allocation-failure scope can be opened around the decode and cache
  // step alone.
  decoding.setSuspended(true);
  manager_->downloadWithURL(url("/img/2.jpg"), waiter, 0);
  const bool downloaded = runMainUntil([&] { return count.stops == 1; });  // its decoding waits
  bool ended = false;
  {
    // Sized to the downloaded file, the scope aims at the allocation of a copy of its bytes; it
    // ends at the closing brace, before any assertion runs.
    testsupport::FailingAllocations noCopy(baseline_.size());
    decoding.setSuspended(false);
    // Waits only if the download got as far as its stop, with a 10-second deadline rather than the
    // default 30.
    if (downloaded) ended = runMainUntil([&] { return waiter->done == 1; }, 10);
  }
  // Resumed again outside the scope, so the shared queue is never left suspended for later tests,
  // even when the download never stopped.
  decoding.setSuspended(false);
  ASSERT_TRUE(downloaded);
  ASSERT_TRUE(ended) << "the waiter was never told";
  ASSERT_EQ(waiter->images.size(), 1u);
  ASSERT_TRUE(waiter->images[0]);
  EXPECT_EQ(waiter->images[0]->pixelWidth(), kW);
  EXPECT_EQ(manager_->runningDownloaders(), 0u);
}

TEST_F(WIWebImageNginx, ProgressiveJPEGGivesPartialImagesInOrderBeforeTheFinalOne) {
  auto waiter = std::make_shared<Waiter>();
  manager_->downloadWithURL(url("/slow/progressive.jpg"), waiter, WIImageOptionProgressive);
  ASSERT_TRUE(runMainUntil([&] { return waiter->done == 1; }));
  ASSERT_EQ(waiter->images.size(), 1u);
  ASSERT_TRUE(waiter->images[0]);
  // At a 6k rate the body arrives over several reads, each of which can yield a partial.
  ASSERT_GE(waiter->partials.size(), 2u) << "the rate limit spreads the body over several chunks";
  EXPECT_EQ(waiter->partialsBeforeFinal, static_cast<int>(waiter->partials.size()))
      << "none after the final image";
  for (const auto& p : waiter->partials) {
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pixelWidth(), 256);
    EXPECT_EQ(p->pixelHeight(), 256) << "partials have the whole size";
  }
  // Later scans come closer to the final picture.
  auto distance = [&](const ui::ImagePtr& p) {
    double sum = 0;
    const auto& a = p->pixels();
    const auto& b = waiter->images[0]->pixels();
    // Compares the low 8 bits of every 7th pixel; a 256 x 256 picture has 65536 pixels, so 9363
    // samples are summed.
    for (size_t i = 0; i < a.size(); i += 7) sum += std::abs(int(a[i] & 0xFF) - int(b[i] & 0xFF));
    return sum;
  };
  EXPECT_LT(distance(waiter->partials.back()), distance(waiter->partials.front()));
  // The last partial differs from the final image, so the final chunk is delivered only as the
  // final image.
  EXPECT_NE(waiter->partials.back()->pixels(), waiter->images[0]->pixels())
      << "the last chunk gives no partial";

  // Without a progressive request the same body gives no partials.
  cache_->clearMemory();
  // Both cache levels are cleared so the next request downloads again instead of being answered
  // from the cache.
  cache_->clearDisk();
  auto plain = std::make_shared<Waiter>();
  manager_->downloadWithURL(url("/slow/progressive.jpg"), plain, 0);
  ASSERT_TRUE(runMainUntil([&] { return plain->done == 1; }));
  EXPECT_TRUE(plain->partials.empty());
}

TEST_F(WIWebImageNginx, ThreeWaitersShareOneDownloadAndTheImageIsCached) {
  NotificationCount count;
  std::vector<std::shared_ptr<Waiter>> waiters;
  int blocks = 0;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(std::make_shared<Waiter>());
    // Each waiter also passes a completion block; blocks reaching 3 is the wait condition for all
    // three answers.
    manager_->downloadWithURL(url("/img/1.jpg"), waiters.back(), 0, {}, [&](const ui::ImagePtr& image) {
      EXPECT_TRUE(image);
      ++blocks;
    });
  }
  ASSERT_TRUE(runMainUntil([&] { return blocks == 3; }));
  EXPECT_EQ(count.starts, 1) << "one download for three waiters";
  for (const auto& w : waiters) {
    ASSERT_EQ(w->images.size(), 1u);
    EXPECT_EQ(w->images[0]->pixelWidth(), kW);
  }
  EXPECT_EQ(manager_->runningDownloaders(), 0u);
  EXPECT_TRUE(manager_->imageWithURL(url("/img/1.jpg"))) << "stored in memory";
  // Disk writes happen on the cache's own queue, so the file is read only after that queue drains.
  cache_->cacheInQueue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(
      base::files::read(base::files::stringByAppendingPathComponent(
                            cacheFolder(), WIImageCache::fileNameForKey(url("/img/1.jpg").absoluteString())))
          .valueOr(base::Data()),
      base::Data(baseline_))
      << "the downloaded bytes go to disk as they are";

  // A later request is a memory hit, answered inside the call.
  auto late = std::make_shared<Waiter>();
  // A memory hit is answered synchronously, with no loop run before the check below.
  manager_->downloadWithURL(url("/img/1.jpg"), late);
  EXPECT_EQ(late->images.size(), 1u);
  EXPECT_EQ(count.starts, 1);
}

TEST_F(WIWebImageNginx, CancellingOneWaiterLeavesTheDownloadForTheOtherAndCancellingBothStopsIt) {
  NotificationCount count;
  auto a = std::make_shared<Waiter>(), b = std::make_shared<Waiter>();
  manager_->downloadWithURL(url("/slow/progressive.jpg"), a);
  manager_->downloadWithURL(url("/slow/progressive.jpg"), b);
  // One downloader with two pending downloads shows both waiters joined the same transfer.
  ASSERT_TRUE(
      runMainUntil([&] { return manager_->runningDownloaders() == 1 && manager_->pendingDownloads() == 2; }));
  // Cancelling one of two waiters leaves the downloader running for the other.
  manager_->cancelForDelegate(a);
  EXPECT_EQ(manager_->runningDownloaders(), 1u);
  ASSERT_TRUE(runMainUntil([&] { return b->done == 1; }));
  EXPECT_EQ(a->done, 0);
  ASSERT_EQ(b->images.size(), 1u);

  cache_->clearMemory();
  cache_->clearDisk();
  manager_->downloadWithURL(url("/slow/progressive.jpg"), a);
  manager_->downloadWithURL(url("/slow/progressive.jpg"), b);
  // Only the two pending requests are awaited here; the transfer may not have started yet.
  ASSERT_TRUE(runMainUntil([&] { return manager_->pendingDownloads() == 2; }));
  const int stopsBefore = count.stops;
  manager_->cancelForDelegate(a);
  manager_->cancelForDelegate(b);
  // Cancelling the last waiter stops the downloader inside the call: no runner remains and one
  // stop is posted synchronously.
  EXPECT_EQ(manager_->runningDownloaders(), 0u);
  EXPECT_EQ(count.stops, stopsBefore + 1) << "the shared download was cancelled";
  EXPECT_TRUE(runMainUntil([] { return true; }, 0.3));
  // After 0.3 s only b's first-round answer exists; neither second-round request was answered.
  EXPECT_EQ(a->done + b->done, 1) << "only the first round's waiter was answered";
}

TEST_F(WIWebImageNginx, FailedListWithAndWithoutRetry) {
  NotificationCount count;
  auto first = std::make_shared<Waiter>();
  manager_->downloadWithURL(url("/page.html"), first);
  ASSERT_TRUE(runMainUntil([&] { return first->done == 1; }));
  ASSERT_EQ(first->errors.size(), 1u);
  // Bytes that download but do not decode fail with a null error, and the URL goes on the failed
  // list.
  EXPECT_EQ(first->errors[0], nullptr) << "bytes that are no image fail with a nil error";
  EXPECT_TRUE(manager_->isFailedURL(url("/page.html")));
  EXPECT_EQ(count.starts, 1);

  // Without retry: no new download, but the waiter still hears that it failed.
  auto again = std::make_shared<Waiter>();
  int failures = 0;
  // No completion block; the failure block counts failures separately from the delegate.
  manager_->downloadWithURL(url("/page.html"), again, 0, {}, nullptr,
                            [&](const base::ErrorPtr&) { ++failures; });
  // The failed-list answer is posted to the main loop rather than given during downloadWithURL.
  EXPECT_EQ(again->done, 0) << "answered from the loop, not inside the call";
  ASSERT_TRUE(runMainUntil([&] { return again->done == 1; }));
  ASSERT_EQ(again->errors.size(), 1u);
  ASSERT_TRUE(again->errors[0]);
  EXPECT_EQ(again->errors[0]->domain(), kWIWebImageErrorDomain);
  EXPECT_EQ(static_cast<WIWebImageError>(again->errors[0]->code()), WIWebImageError::FailedURL);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(count.starts, 1);

  // Cancelled before the loop runs: silent.
  auto cancelled = std::make_shared<Waiter>();
  manager_->downloadWithURL(url("/page.html"), cancelled);
  // Cancelled before the loop runs, the posted failure must not reach the delegate.
  manager_->cancelForDelegate(cancelled);
  EXPECT_TRUE(runMainUntil([] { return true; }));
  EXPECT_EQ(cancelled->done, 0);

  // With retry: downloaded again.
  auto retry = std::make_shared<Waiter>();
  // RetryFailed skips the failed-list check and downloads the page again, giving the second start.
  manager_->downloadWithURL(url("/page.html"), retry, WIImageOptionRetryFailed);
  ASSERT_TRUE(runMainUntil([&] { return retry->done == 1; }));
  EXPECT_EQ(count.starts, 2);

  // An HTTP error does not blacklist.
  auto missing = std::make_shared<Waiter>();
  // A 404 fails with an error but does not add the URL to the failed list.
  manager_->downloadWithURL(url("/missing.jpg"), missing);
  ASSERT_TRUE(runMainUntil([&] { return missing->done == 1; }));
  ASSERT_TRUE(missing->errors.at(0));
  EXPECT_EQ(missing->errors[0]->code(), 404);
  EXPECT_FALSE(manager_->isFailedURL(url("/missing.jpg")));
}

TEST_F(WIWebImageNginx, FirstRequestsOptionsDecideMemoryOnlyStorage) {
  auto memoryOnly = std::make_shared<Waiter>(), normal = std::make_shared<Waiter>();
  // Both requests share one download, and the first request's MemoryOnly option decides storage:
  // the image is in memory but nothing is on disk, though the second request asked for normal
  // storage.
  manager_->downloadWithURL(url("/img/2.jpg"), memoryOnly, WIImageOptionMemoryOnly);
  manager_->downloadWithURL(url("/img/2.jpg"), normal, 0);
  ASSERT_TRUE(runMainUntil([&] { return memoryOnly->done == 1 && normal->done == 1; }));
  cache_->cacheInQueue().waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(cache_->imageFromKey(url("/img/2.jpg").absoluteString(), false));
  EXPECT_EQ(cache_->getDiskCount(), 0u);
}

TEST_F(WIWebImageNginx, CacheKeyFilterSharesEntriesButNotDownloaders) {
  // Drops the query string, so both ?v=1 and ?v=2 map to the key for /img/3.jpg.
  manager_->setCacheKeyFilter([](const base::URL& u) {
    std::string s = u.absoluteString();
    return s.substr(0, s.find('?'));
  });
  NotificationCount count;
  auto a = std::make_shared<Waiter>(), b = std::make_shared<Waiter>();
  manager_->downloadWithURL(url("/img/3.jpg?v=1"), a);
  manager_->downloadWithURL(url("/img/3.jpg?v=2"), b);
  ASSERT_TRUE(runMainUntil([&] { return a->done == 1 && b->done == 1; }));
  // Downloaders are keyed by the full URL, so two transfers start; both results land in the single
  // filtered cache entry.
  EXPECT_EQ(count.starts, 2) << "downloaders are keyed by URL";
  EXPECT_TRUE(cache_->imageFromKey(url("/img/3.jpg").absoluteString(), false));
  EXPECT_EQ(cache_->getMemoryCount(), 1u) << "one cache entry";
}

TEST_F(WIWebImageNginx, PrefetcherRunsThreeAtATimeAndCountsSkips) {
  auto prefetcher = WIWebImagePrefetcher::create(manager_);
  // Defaults: at most three at once, at low priority.
  EXPECT_EQ(prefetcher->maxConcurrentDownloads(), 3u);
  EXPECT_EQ(prefetcher->options(), WIImageOptionLowPriority);
  std::vector<base::URL> urls;
  for (int i = 0; i < 4; ++i) urls.push_back(url("/img/" + std::to_string(i) + ".jpg"));
  urls.push_back(url("/missing.jpg"));
  prefetcher->prefetchURLs(urls);
  // Of the five URLs, three are started at once, each beginning with a cache query.
  EXPECT_EQ(prefetcher->requestedCount(), 3u);
  EXPECT_EQ(manager_->pendingCacheQueries(), 3u);
  ASSERT_TRUE(runMainUntil([&] { return prefetcher->finishedCount() == 5; }));
  EXPECT_EQ(prefetcher->requestedCount(), 5u);
  // Every URL counts as finished; the 404 is also counted as a skip.
  EXPECT_EQ(prefetcher->skippedCount(), 1u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(cache_->imageFromKey(urls[i].absoluteString(), false)) << i;

  // A blacklisted URL does not stall a run.
  auto page = url("/page.html");
  auto waiter = std::make_shared<Waiter>();
  manager_->downloadWithURL(page, waiter);
  ASSERT_TRUE(runMainUntil([&] { return waiter->done == 1; }));
  // The page is on the failed list after the request above, so its three entries are skips; only
  // img/5 is fetched.
  prefetcher->prefetchURLs(std::vector<base::URL>{page, url("/img/5.jpg"), page, page});
  ASSERT_TRUE(runMainUntil([&] { return prefetcher->finishedCount() == 4; }));
  EXPECT_EQ(prefetcher->skippedCount(), 3u);

  // Cancelling empties the URL list and resets the requested count.
  prefetcher->cancelPrefetching();
  EXPECT_TRUE(prefetcher->prefetchURLs().empty());
  EXPECT_EQ(prefetcher->requestedCount(), 0u);
}

TEST_F(WIWebImageNginx, ViewCategoriesShowThePlaceholderThenTheImage) {
  auto placeholder = picture(1, 1, 0xFFFF0000);
  auto view = ui::ImageView::create();
  // The placeholder is set synchronously; the image replaces it after a later loop run.
  WebCache::setImageWithURL(view, url("/img/4.jpg"), placeholder);
  EXPECT_EQ(view->image(), placeholder);
  ASSERT_TRUE(runMainUntil([&] { return view->image() != placeholder; }));
  EXPECT_EQ(view->image()->pixelWidth(), kW);

  auto button = ui::Button::create();
  auto background = ui::Button::create();
  WebCache::setImageWithURL(button, url("/interlaced.png"), placeholder);
  WebCache::setBackgroundImageWithURL(background, url("/interlaced.png"), placeholder);
  // Buttons get the placeholder for the normal, selected and highlighted states, and so does the
  // background image.
  for (unsigned state : {ui::kControlStateNormal, ui::kControlStateSelected, ui::kControlStateHighlighted}) {
    EXPECT_EQ(button->imageForState(state), placeholder);
    EXPECT_EQ(background->backgroundImageForState(state), placeholder);
  }
  ASSERT_TRUE(runMainUntil([&] {
    return button->imageForState(ui::kControlStateNormal) != placeholder &&
           background->backgroundImageForState(ui::kControlStateNormal) != placeholder;
  }));
  for (unsigned state : {ui::kControlStateSelected, ui::kControlStateHighlighted}) {
    EXPECT_EQ(button->imageForState(state)->pixelWidth(), kW);
    EXPECT_EQ(background->backgroundImageForState(state)->pixelWidth(), kW);
  }
  EXPECT_EQ(background->imageForState(ui::kControlStateNormal), nullptr)
      << "a background request leaves the image";

  // A failure leaves the placeholder; a new request cancels the view's previous one.
  auto annotation = ui::AnnotationView::create();
  WebCache::setImageWithURL(annotation, url("/missing.jpg"), placeholder);
  // The second request on the same view cancels this slow progressive one.
  WebCache::setImageWithURL(view, url("/slow/progressive.jpg"), placeholder);
  // With a null placeholder, a non-null image means the img/5 load has finished.
  WebCache::setImageWithURL(view, url("/img/5.jpg"), nullptr);
  ASSERT_TRUE(runMainUntil([&] { return view->image() != nullptr; }));
  EXPECT_EQ(view->image()->pixelWidth(), kW) << "the cancelled progressive load never shows";
  // Gives the 404 time to fail; a failure leaves the placeholder in place.
  EXPECT_TRUE(runMainUntil([] { return true; }, 0.5));
  EXPECT_EQ(annotation->image(), placeholder);
}

}  // namespace
