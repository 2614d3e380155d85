/*
 * Tests the web image loader and the Compress image helpers. The fixture serves three canned
 * answers from a local HTTP test server: a red 8x4 PNG, an HTML page under a .png path, and a 404
 * that carries PNG bytes. Each loader test calls WebCache::setImageWithString with a KKImageCache
 * rooted in a temporary folder. It then spins the main run loop until the view's image changes, a
 * cache file appears or a refusal is logged. Cache checks use keyOf, which builds the key from the
 * percent-escaped URL, so they find both the memory entry and the file on disk.
 */
#include "src/ZqUtils/ZQImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>

#include "platform/base/files.h"
#include "platform/base/log.h"
#include "platform/base/runloop.h"
#include "platform/base/strings.h"
#include "platform/device/environment.h"
#include "platform/ui/context.h"
#include "src/ZqUtils/KKImageCache.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace files = base::files;
using testsupport::HttpTestServer;
using testsupport::ReceivedRequest;

// Draws a w x h image filled with one colour at scale 1; `opaque` decides whether the context
// keeps alpha, which the Compress tests use to get JPEG or PNG output.
ui::ImagePtr solid(ui::Color c, double w, double h, bool opaque) {
  ui::ImageContext ctx(ui::Size{w, h}, opaque, 1.0);
  ctx.context().setFillColor(c);
  ctx.context().fillRect(ui::Rect(0, 0, w, h));
  return ctx.image();
}

// Runs the main loop (real clock) until `done`, for at most 10 s.
bool runUntil(const std::function<bool()>& done) {
  return base::RunLoop::main()->spinUntil(done);
}

class WebCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    // Any path other than the three below gets an empty 404, so a mistyped URL in a test fails as
    // a refusal rather than hanging.
    server.setHandler([this](const ReceivedRequest& r) -> std::string {
      if (r.target == "/red.png")
        return HttpTestServer::response(200, redPng, {{"Content-Type", "image/png"}});
      // A 200 answer whose body is HTML must still be refused, so the status code alone cannot be
      // what decides acceptance.
      if (r.target == "/portal.png")
        return HttpTestServer::response(200, "<html><body>Please log in</body></html>",
                                        {{"Content-Type", "text/html"}});
      // The 404 carries real PNG bytes, so a refusal here shows that the status is checked, not
      // only the body.
      if (r.target == "/missing.png") return HttpTestServer::response(404, redPng);
      return HttpTestServer::response(404, "");
    });
  }

  // Mirrors how the cache names entries: the URL is percent-escaped first and then turned into a
  // file-name key, the same key used for the memory entry and the file under ImageCache.
  std::string keyOf(const std::string& url) { return cache->obtainFileNameKey(base::percentEscape(url)); }
  // Waits for the log line that refuses the URL's download.
  bool waitForRefusal(const std::string& url) {
    // Every pass scans all captured lines, so a refusal logged before the wait began still counts.
    return runUntil([&] {
      for (const auto& line : log.lines())
        if (line.find("Image download of " + url) != std::string::npos) return true;
      return false;
    });
  }

  // Members are built in declaration order: root needs dir, and cache needs root. In reverse
  // order, the server is destroyed first and the folder last.
  testsupport::TempDir dir{"lw-webcache"};
  const std::string root = dir.str();
  std::shared_ptr<KKImageCache> cache = std::make_shared<KKImageCache>(root + "/ImageCache");
  // The served bytes; the test compares the stored file to them byte for byte.
  const std::string redPng = ui::pngRepresentation(*solid(ui::Color::redColor(), 8, 4, true))->str();
  // Compared by pointer, so the view still showing the placeholder means no downloaded image
  // replaced it.
  const ui::ImagePtr placeholder = solid(ui::Color::grayColor(), 2, 2, true);
  std::shared_ptr<ui::ImageView> view = ui::ImageView::create(ui::Rect(0, 0, 100, 50));
  base::LogCapture log;
  HttpTestServer server;
};

// An absent URL and an empty one both take the no-download path. The placeholder is set at once
// with aspect-fit, and the server sees no connection at all.
TEST_F(WebCacheTest, NoUrlShowsThePlaceholderScaledToFit) {
  for (const auto& url : {std::optional<std::string>(), std::optional<std::string>("")}) {
    view->setImage(nullptr);
    WebCache::setImageWithString(*view, url, placeholder, cache);
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(view->contentMode(), ui::ContentMode::ScaleAspectFit);
  }
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(WebCacheTest, AMissDownloadsShowsAndStoresThenTheSameUrlIsAHit) {
  const std::string url = server.url("/red.png");
  WebCache::setImageWithString(*view, url, placeholder, cache);
  // On a miss the placeholder is shown synchronously in aspect-fit mode; the real image later
  // switches the view to scale-to-fill.
  EXPECT_EQ(view->image(), placeholder) << "the placeholder shows while the download runs";
  EXPECT_EQ(view->contentMode(), ui::ContentMode::ScaleAspectFit);
  ASSERT_TRUE(runUntil([&] { return view->image() != placeholder; }));
  EXPECT_EQ(view->image()->size(), (ui::Size{8, 4}));
  EXPECT_EQ(view->contentMode(), ui::ContentMode::ScaleToFill);
  // The file is written last, after the memory entry.
  ASSERT_TRUE(runUntil([&] { return files::exists(root + "/ImageCache/" + keyOf(url)); }));
  // The stored bytes equal the served PNG exactly, so the cache keeps the downloaded data rather
  // than a re-encoding.
  EXPECT_EQ(cache->imageFromKey(keyOf(url))->str(), redPng);

  // The same URL again, from memory and after a restart from disk: shown at once, no download.
  for (bool restart : {false, true}) {
    // Clearing memory on the second pass forces the hit to come from the file, as after a restart.
    if (restart) cache->clearMemory();
    auto other = ui::ImageView::create(ui::Rect(0, 0, 10, 10));
    WebCache::setImageWithString(*other, url, placeholder, cache);
    // No run loop spin happens here: a hit must set the image before setImageWithString returns.
    ASSERT_TRUE(other->image());
    EXPECT_EQ(other->image()->size(), (ui::Size{8, 4}));
    EXPECT_EQ(other->contentMode(), ui::ContentMode::ScaleToFill);
  }
  // Three calls with one URL reached the server once, so both hits skipped the network.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WebCacheTest, ACaptivePortalPageOrANon200AnswerKeepsThePlaceholderAndIsNotStored) {
  struct Case {
    const char* path;
    const char* reason;
  };
  // Each case must log its reason, leave the placeholder, and leave neither a memory entry nor a
  // file behind.
  for (const Case c : {Case{"/portal.png", "not an image"}, Case{"/missing.png", "HTTP status 404"}}) {
    SCOPED_TRACE(c.path);
    const std::string url = server.url(c.path);
    WebCache::setImageWithString(*view, url, placeholder, cache);
    ASSERT_TRUE(waitForRefusal(url));
    EXPECT_TRUE(log.contains(c.reason));
    // Drains work already queued for the main thread, so a late image assignment would show up
    // before the placeholder check.
    base::RunLoop::main()->runUntil(base::now());  // anything queued for the main thread runs now
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(cache->imageFromKey(keyOf(url)), std::nullopt);
    EXPECT_FALSE(files::exists(root + "/ImageCache/" + keyOf(url)));
  }
}

TEST_F(WebCacheTest, AFailedConnectionKeepsThePlaceholder) {
  const std::string url = server.url("/red.png");
  // A server with no handler closes each connection, which makes the download fail at the
  // transport level rather than by status.
  HttpTestServer closed;  // nothing scripted: every connection is closed at once
  const std::string dead = closed.url("/red.png");
  WebCache::setImageWithString(*view, dead, placeholder, cache);
  ASSERT_TRUE(waitForRefusal(dead));
  EXPECT_TRUE(log.contains("failed"));
  EXPECT_EQ(view->image(), placeholder);
}

// The view is dropped while its download is in flight. The image must still reach the disk, and
// the test passes only if that completes without touching the gone view.
TEST_F(WebCacheTest, AViewGoneBeforeTheImageArrivesIsLeftAloneButTheImageIsKept) {
  const std::string url = server.url("/red.png");
  WebCache::setImageWithString(*view, url, placeholder, cache);
  view.reset();
  ASSERT_TRUE(runUntil([&] { return files::exists(root + "/ImageCache/" + keyOf(url)); }));
}

// ---- Compress

TEST(CompressTest, ResizeOnlyShrinksAndKeepsTheAspectRatio) {
  struct Case {
    double w, h;
    int tw, th;
    ui::Size expected;
    bool same;
  };
  // Worked case: 400x200 into 100x100 scales by min(100/400, 100/200) = 0.25, giving 100x50. Into
  // 300x500 the factor is min(0.75, 2.5) = 0.75, giving 300x150. Images already within the target,
  // a zero target width and an equal size all return the same object.
  const Case cases[] = {
      {400, 200, 100, 100, {100, 50}, false},  {200, 400, 100, 100, {50, 100}, false},
      {400, 200, 300, 500, {300, 150}, false}, {50, 50, 100, 100, {50, 50}, true},
      {400, 200, 0, 100, {400, 200}, true},    {400, 200, 400, 200, {400, 200}, true},
  };
  for (const auto& c : cases) {
    auto image = solid(ui::Color::blueColor(), c.w, c.h, true);
    auto out = Compress::resizeToWidth(image, c.tw, c.th);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), c.expected) << c.w << "x" << c.h << " to " << c.tw << "x" << c.th;
    // Pointer identity, so no new image is made when nothing has to shrink.
    EXPECT_EQ(out == image, c.same);
    EXPECT_EQ(out->scale(), 1);
  }
}

TEST(CompressTest, Base64TextsRoundTripAsJpegOrPng) {
  auto opaque = solid(ui::Color::blueColor(), 6, 3, true);
  std::string jpeg = Compress::image2Data(*opaque);
  // rfind(prefix, 0) == 0 is a starts-with test on the Base64 text.
  EXPECT_EQ(jpeg.rfind("/9j/", 0), 0u) << "JPEG for an opaque image";
  auto back = Compress::data2Image(jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), (ui::Size{6, 3}));

  // Half alpha and a non-opaque context make the encoder choose PNG.
  auto clear = solid(ui::Color::blueColor().withAlpha(0.5), 4, 4, false);
  std::string png = Compress::image2Data(*clear);
  EXPECT_EQ(png.rfind("iVBORw0KGgo", 0), 0u) << "PNG for an image with alpha";
  EXPECT_TRUE(Compress::data2Image(png));
  // Text that is not Base64 and Base64 that decodes to non-image bytes both give an empty result.
  EXPECT_FALSE(Compress::data2Image("not base64!"));
  EXPECT_FALSE(Compress::data2Image("aGVsbG8="));  // "hello": no image
}

TEST(CompressTest, OneColourImagesAndHelpers) {
  // Without a rect the image is one pixel.
  auto dot = Compress::createImageWithColor(ui::Color::redColor());
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->size(), (ui::Size{1, 1}));
  EXPECT_EQ(dot->colorAtPixel(0, 0), ui::Color::redColor());
  auto box = Compress::createImageWithColor(ui::Color::greenColor(), ui::Rect(0, 0, 10, 5));
  EXPECT_EQ(box->size(), (ui::Size{10, 5}));
  EXPECT_EQ(box->colorAtPixel(9, 4), ui::Color::greenColor());

  auto copy = Compress::imageWithColor(*box, ui::Color::blueColor());
  EXPECT_EQ(copy->colorAtPixel(5, 2), ui::Color::greenColor()) << "the colour is not used";

  // Both ends of 0...1 are accepted and give non-empty JPEG data.
  for (double quality : {0.0, 0.5, 1.0}) {
    auto jpeg = Compress::compressedData(*box, quality);
    ASSERT_TRUE(jpeg) << quality << ": " << jpeg.errorDescription();
    EXPECT_FALSE(jpeg->empty()) << quality;
  }
  // Out of range is refused, not fatal.
  for (double quality : {-0.01, 1.5, std::nan("")}) {
    auto refused = Compress::compressedData(*box, quality);
    ASSERT_FALSE(refused) << quality;
    EXPECT_EQ(refused.error()->domain(), Compress::kCompressErrorDomain);
    EXPECT_EQ(static_cast<Compress::CompressError>(refused.error()->code()),
              Compress::CompressError::QualityOutOfRange)
        << quality;
  }

  // On the default system the cap insets are kept exactly, fractions included.
  auto resizable = Compress::adjustImage(box, ui::EdgeInsets{1, 2, 1, 2});
  EXPECT_TRUE(resizable->isResizable());
  EXPECT_EQ(resizable->capInsets(), (ui::EdgeInsets{1, 2, 1, 2}));
  // With the system reported as 4.3, fractional insets come back as whole numbers: top 1.7 becomes
  // 1 and left 2.9 becomes 2, so fractions are dropped, not rounded.
  device::Environment::shared().setSystem("iPhone OS", "4.3");
  auto stretchable = Compress::adjustImage(box, ui::EdgeInsets{1.7, 2.9, 1, 2});
  EXPECT_EQ(stretchable->capInsets().left, 2);
  EXPECT_EQ(stretchable->capInsets().top, 1);
  // Restores the environment so later tests see the real system values.
  device::Environment::shared().reset();
}

}  // namespace
