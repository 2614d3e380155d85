// The image downloader's time-out on the virtual clock, against a scripted server that sends an image
// 2 KB at a time, each slice when the test opens its gate: a download that keeps arriving runs as long
// as it takes, one that stops arriving ends 15 s after its last bytes.

#include "src/Libs/WIWebImage/WIWebImageDownloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/net/errors.h"
#include "tests/src/Libs/WIWebImage/web_image_env.h"
#include "tests/support/failing_new.h"
#include "tests/support/http_test_server.h"
#include "tests/support/image_tools.h"

namespace {

using testsupport::HttpTestServer;
using webimage_test::runMainUntil;

constexpr size_t kSlice = 2048;  // a second's worth at 2 KB/s

class Recorder : public WIWebImageDownloaderDelegate {
 public:
  bool answersFinishedImage() const override { return true; }
  void imageDownloaderDidFinishWithImage(WIWebImageDownloader&, const ui::ImagePtr& image) override {
    images.push_back(image);
  }
  void imageDownloaderDidFailWithError(WIWebImageDownloader&, const base::ErrorPtr& error) override {
    errors.push_back(error);
  }
  std::vector<ui::ImagePtr> images;
  std::vector<base::ErrorPtr> errors;
};

class SlowImage : public webimage_test::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    image_ = testsupport::cjpeg(320, 320, false, 95);
    ASSERT_FALSE(image_.empty()) << "cjpeg failed (Debian package libjpeg-turbo-progs)";
  }
  size_t slices() const { return (image_.size() + kSlice - 1) / kSlice; }

  // Serves the image slice by slice, each once its gate "<i>" is open; the first `sent` slices only.
  void serve(size_t sent) {
    std::vector<HttpTestServer::Step> steps = {
        HttpTestServer::Step::readRequest(),
        HttpTestServer::Step::send("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                   std::to_string(image_.size()) + "\r\n\r\n")};
    for (size_t i = 0; i < sent; ++i) {
      steps.push_back(HttpTestServer::Step::waitGate(std::to_string(i)));
      steps.push_back(HttpTestServer::Step::send(image_.substr(i * kSlice, kSlice)));
    }
    steps.push_back(HttpTestServer::Step::awaitClose());
    server_.addConnectionScript(std::move(steps));
  }

  // Lets slice `i` go and waits (real time) until the downloader holds it.
  bool deliver(const WIWebImageDownloader& downloader, size_t i) {
    server_.openGate(std::to_string(i));
    const size_t want = std::min(image_.size(), (i + 1) * kSlice);
    return runMainUntil([&] { return downloader.imageData().size() >= want; }, 10);
  }

  base::VirtualClock clock_;
  std::string image_;
  HttpTestServer server_;
};

// 2 KB every second for over 20 s: the download outlives the 15 s time-out and gives the image.
TEST_F(SlowImage, SteadyDownloadRunsPastTheTimeOut) {
  ASSERT_GT(slices(), 20u);
  serve(slices());
  const double start = clock_.now();
  auto recorder = std::make_shared<Recorder>();
  auto downloader =
      WIWebImageDownloader::downloaderWithURL(*base::URL::parse(server_.url("/slow.jpg")), recorder);
  for (size_t i = 0; i < slices(); ++i) {
    clock_.advance(1.0);
    ASSERT_TRUE(deliver(*downloader, i)) << "slice " << i;
    ASSERT_TRUE(recorder->errors.empty())
        << "failed after " << clock_.now() - start << " s: " << recorder->errors[0]->localizedDescription();
  }
  ASSERT_TRUE(runMainUntil([&] { return !recorder->images.empty() || !recorder->errors.empty(); }));
  EXPECT_TRUE(recorder->errors.empty());
  ASSERT_EQ(recorder->images.size(), 1u);
  ASSERT_TRUE(recorder->images[0]);
  EXPECT_EQ(recorder->images[0]->pixelWidth(), 320);
  EXPECT_GT(clock_.now() - start, 20.0);
}

// A download that stops arriving times out 15 s after its last bytes, not before.
TEST_F(SlowImage, StalledDownloadTimesOutFifteenSecondsAfterItsLastBytes) {
  serve(5);
  auto recorder = std::make_shared<Recorder>();
  auto downloader =
      WIWebImageDownloader::downloaderWithURL(*base::URL::parse(server_.url("/slow.jpg")), recorder);
  for (size_t i = 0; i < 5; ++i) {
    clock_.advance(10.0);
    ASSERT_TRUE(deliver(*downloader, i)) << "slice " << i;
  }
  clock_.advance(14.0);
  base::RunLoop::main()->runUntil(clock_.now() + 0.05);  // fires whatever is due by now
  EXPECT_TRUE(recorder->errors.empty()) << "timed out before 15 s without bytes";
  clock_.advance(2.0);
  ASSERT_TRUE(runMainUntil([&] { return !recorder->errors.empty(); }));
  ASSERT_TRUE(recorder->errors[0]);
  EXPECT_EQ(recorder->errors[0]->domain(), net::kNetworkErrorDomain);
  EXPECT_EQ(recorder->errors[0]->code(), net::kURLErrorTimedOut);
  EXPECT_TRUE(recorder->images.empty());
  EXPECT_FALSE(downloader->isConnected());
}

// A whole body the downloader has no memory to hand to the decoder fails the download: its delegate,
// waiting for the picture, hears why instead of nothing.
TEST_F(SlowImage, ABodyWithoutTheMemoryToDecodeItFailsTheDownload) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  serve(slices());
  auto recorder = std::make_shared<Recorder>();
  auto downloader =
      WIWebImageDownloader::downloaderWithURL(*base::URL::parse(server_.url("/slow.jpg")), recorder);
  for (size_t i = 0; i + 1 < slices(); ++i) ASSERT_TRUE(deliver(*downloader, i)) << "slice " << i;
  bool ended;
  {
    // The last slice is read; a copy of the body is more than may be had.
    testsupport::FailingAllocations noCopy(image_.size() / 2);
    server_.openGate(std::to_string(slices() - 1));
    ended = runMainUntil([&] { return !recorder->images.empty() || !recorder->errors.empty(); }, 10);
  }
  ASSERT_TRUE(ended) << "the download never ended";
  EXPECT_TRUE(recorder->images.empty());
  ASSERT_EQ(recorder->errors.size(), 1u);
  ASSERT_TRUE(recorder->errors[0]);
  EXPECT_EQ(recorder->errors[0]->domain(), base::kPOSIXErrorDomain);
  EXPECT_EQ(recorder->errors[0]->code(), ENOMEM);
  EXPECT_FALSE(downloader->isConnected());
}

// Redirects: a relative Location is followed to the image; a loop ends at the limit with -1007.
TEST_F(SlowImage, FollowsRedirectsUpToTheLimit) {
  server_.setHandler([this](const testsupport::ReceivedRequest& r) {
    if (r.target == "/old/pic") return HttpTestServer::response(302, "", {{"Location", "../img/pic.jpg"}});
    if (r.target == "/loop") return HttpTestServer::response(301, "", {{"Location", "/loop"}});
    if (r.target == "/img/pic.jpg")
      return HttpTestServer::response(200, image_, {{"Content-Type", "image/jpeg"}});
    return HttpTestServer::response(404, "");
  });
  auto recorder = std::make_shared<Recorder>();
  auto moved = WIWebImageDownloader::downloaderWithURL(*base::URL::parse(server_.url("/old/pic")), recorder);
  ASSERT_TRUE(runMainUntil([&] { return !recorder->images.empty() || !recorder->errors.empty(); }));
  ASSERT_EQ(recorder->images.size(), 1u);
  ASSERT_TRUE(recorder->images[0]);
  EXPECT_EQ(recorder->images[0]->pixelWidth(), 320);

  auto looping = std::make_shared<Recorder>();
  auto loop = WIWebImageDownloader::downloaderWithURL(*base::URL::parse(server_.url("/loop")), looping);
  ASSERT_TRUE(runMainUntil([&] { return !looping->errors.empty(); }));
  ASSERT_TRUE(looping->errors[0]);
  EXPECT_EQ(looping->errors[0]->domain(), net::kNetworkErrorDomain);
  EXPECT_EQ(looping->errors[0]->code(), net::kURLErrorHTTPTooManyRedirects);
  auto requests = server_.requests();
  EXPECT_EQ(
      std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.target == "/loop"; }),
      WIWebImageDownloader::kMaxRedirects + 1);
}

}  // namespace

namespace {

class CountingIndicator : public WINetworkActivityIndicator {
 public:
  void startActivity() override { ++starts; }
  void stopActivity() override { ++stops; }
  int starts = 0, stops = 0;
};

class ActivityIndicator : public webimage_test::SandboxTest {
 protected:
  void TearDown() override {
    WIWebImageDownloader::setSharedActivityIndicator(nullptr);
    SandboxTest::TearDown();
  }
};

// A registered indicator hears each download start and end once, however many downloaders were made;
// taken away, it hears nothing more.
TEST_F(ActivityIndicator, HearsEachDownloadOnce) {
  HttpTestServer server;
  server.setHandler(
      [](const testsupport::ReceivedRequest&) { return HttpTestServer::response(404, "none"); });
  auto indicator = std::make_shared<CountingIndicator>();
  WIWebImageDownloader::setSharedActivityIndicator(indicator);
  auto recorder = std::make_shared<Recorder>();
  for (int i = 1; i <= 3; ++i) {
    auto d = WIWebImageDownloader::downloaderWithURL(*base::URL::parse(server.url("/a.png")), recorder);
    ASSERT_TRUE(runMainUntil([&] { return recorder->errors.size() == static_cast<size_t>(i); }, 10));
  }
  EXPECT_EQ(indicator->starts, 3);
  EXPECT_EQ(indicator->stops, 3);

  WIWebImageDownloader::setSharedActivityIndicator(nullptr);
  auto d = WIWebImageDownloader::downloaderWithURL(*base::URL::parse(server.url("/a.png")), recorder);
  ASSERT_TRUE(runMainUntil([&] { return recorder->errors.size() == 4; }, 10));
  EXPECT_EQ(indicator->starts, 3);
}

}  // namespace
