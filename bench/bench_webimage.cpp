// The image loader against libcurl plus libjpeg-turbo, in the same run and against the same nginx:
//   - first pass: 200 different JPEGs fetched, decoded and cached through WIWebImageManager (memory
//     and disk, from an empty cache), 8 requests in flight, vs the same 200 fetches with curl multi
//     (8 connections) and a libjpeg-turbo decode of each body done directly into a bitmap of its
//     own, all 200 kept to the end of the pass as the manager's memory cache keeps them;
//   - second pass: the same 200 requests answered from the manager's memory cache.
// Each pair runs several repetitions, the sides alternating (bench/support/paired_runs.h); the
// summary prints the medians, the manager's throughput against the baseline (target at least 1.0x)
// and the second pass's speed-up over the first (target at least 20x). Every run reports the CPU time
// of the whole process (decoder and cache workers included); nginx runs in processes of its own.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <jpeglib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/support/paired_runs.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/runloop.h"
#include "src/Libs/WIWebImage/WIWebImageManager.h"
#include "tests/support/image_tools.h"
#include "tests/support/nginx_server.h"

namespace {

constexpr int kImages = 200;
constexpr int kInFlight = 8;
constexpr int kWidth = 320, kHeight = 240;

struct World {
  World() {
    const std::string nginx = testsupport::NginxServer::findBinary();
    if (nginx.empty() || !server.start(nginx, "bench-webimage", " types { image/jpeg jpg; }\n")) {
      std::fprintf(stderr, "nginx did not start (Debian package nginx-light)\n");
      std::exit(1);
    }
    // Different files, so every fetch is a real one: the same picture at 200 qualities would be
    // too uneven; one picture with a different tail of padding bytes after its end is not.
    const std::string jpeg = testsupport::cjpeg(kWidth, kHeight, false, 85);
    if (jpeg.empty()) {
      std::fprintf(stderr, "cjpeg failed (Debian package libjpeg-turbo-progs)\n");
      std::exit(1);
    }
    for (int i = 0; i < kImages; ++i) {
      server.write("img/" + std::to_string(i) + ".jpg", jpeg + std::string(size_t(i) + 1, '\0'));
      urls.push_back(server.url("/img/" + std::to_string(i) + ".jpg"));
    }
    cacheDir =
        (std::filesystem::temp_directory_path() / ("bench-webimage-" + std::to_string(::getpid()))).string();
    cache = std::make_unique<WIImageCache>(cacheDir + "/ImageCache");
    manager = WIWebImageManager::create(*cache);
  }
  ~World() {
    manager.reset();
    cache.reset();
    std::error_code ec;
    std::filesystem::remove_all(cacheDir, ec);
  }

  testsupport::NginxServer server;
  std::vector<std::string> urls;
  std::string cacheDir;
  std::unique_ptr<WIImageCache> cache;
  std::shared_ptr<WIWebImageManager> manager;
};

std::unique_ptr<World>& theWorld() {
  static std::unique_ptr<World> w;
  return w;
}
World& world() {
  if (!theWorld()) theWorld() = std::make_unique<World>();
  return *theWorld();
}

// Keeps kInFlight requests going until every URL has been answered.
class Driver : public WIWebImageManagerDelegate, public std::enable_shared_from_this<Driver> {
 public:
  void run() {
    next_ = done_ = failed_ = 0;
    for (int i = 0; i < kInFlight; ++i) startNext();
    // A peer that stops answering ends the pass after a minute (the missing images count as failed).
    if (!base::RunLoop::main()->runModeUntil(
            base::kDefaultRunLoopMode, [this] { return done_ >= kImages; }, base::now() + 60))
      failed_ += kImages - done_;
  }
  void webImageManagerDidFinishWithImage(WIWebImageManager&, const ui::ImagePtr&) override { answered(); }
  void webImageManagerDidFailWithError(WIWebImageManager&, const base::ErrorPtr&) override {
    ++failed_;
    answered();
  }
  int failed() const { return failed_; }

 private:
  void startNext() {
    if (next_ >= kImages) return;
    world().manager->downloadWithURL(world().urls[next_++], weak_from_this());
  }
  void answered() {
    ++done_;
    startNext();
  }
  int next_ = 0, done_ = 0, failed_ = 0;
};

void BM_Manager_FirstPass(benchmark::State& state) {
  auto driver = std::make_shared<Driver>();
  lwbench::Span span;
  for (auto _ : state) {
    // The files of the last pass are written in the background (each one synced), as on the phone;
    // they are not part of a pass's time.
    world().cache->cacheInQueue().waitUntilAllOperationsAreFinished();
    world().cache->clearMemory();
    world().cache->clearDisk();
    span.restart();
    driver->run();
  }
  span.report(state, "images/s", kImages / span.wall(), kImages);
  world().cache->cacheInQueue().waitUntilAllOperationsAreFinished();
  if (driver->failed()) state.SkipWithError("some images failed");
}

void BM_Manager_SecondPassFromMemory(benchmark::State& state) {
  constexpr int kPasses = 50;
  auto driver = std::make_shared<Driver>();
  driver->run();  // fills the cache when a pass before left it empty
  lwbench::Span span;
  for (auto _ : state) {
    span.restart();
    for (int i = 0; i < kPasses; ++i) driver->run();
  }
  span.report(state, "images/s", kPasses * kImages / span.wall(), kPasses * kImages);
  if (world().cache->getMemoryCount() < size_t(kImages)) state.SkipWithError("not all images in memory");
}

// ---- The baseline: curl multi and libjpeg-turbo

size_t collect(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

// Decodes into a new bitmap, left uninitialised before the decode writes every byte of it.
bool decodeJpeg(const std::string& bytes, std::unique_ptr<uint8_t[]>& rgb) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  rgb.reset(new uint8_t[size_t(cinfo.output_width) * cinfo.output_height * 4]);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb.get() + size_t(cinfo.output_scanline) * cinfo.output_width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

void BM_Curl_Libjpeg(benchmark::State& state) {
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, long{kInFlight});
  std::vector<CURL*> easies(kImages);
  std::vector<std::string> bodies(kImages);
  for (int i = 0; i < kImages; ++i) {
    easies[i] = curl_easy_init();
    curl_easy_setopt(easies[i], CURLOPT_URL, world().urls[i].c_str());
    curl_easy_setopt(easies[i], CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easies[i], CURLOPT_WRITEDATA, &bodies[i]);
    curl_easy_setopt(easies[i], CURLOPT_PRIVATE, &bodies[i]);
  }
  int decoded = 0;
  lwbench::Span span;
  double wall = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<uint8_t[]>> bitmaps(kImages);
    span.restart();
    for (int i = 0; i < kImages; ++i) {
      bodies[i].clear();
      curl_multi_add_handle(multi, easies[i]);
    }
    int running = 1;
    while (running) {
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        std::string* body = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &body);
        if (decodeJpeg(*body, bitmaps[static_cast<size_t>(body - bodies.data())])) ++decoded;
        curl_multi_remove_handle(multi, msg->easy_handle);
      }
      if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    wall = span.wall();  // before the bitmaps go, as the manager's go before its pass
  }
  for (CURL* e : easies) curl_easy_cleanup(e);
  curl_multi_cleanup(multi);
  span.report(state, "images/s", kImages / wall, kImages);
  if (decoded != kImages * static_cast<int>(state.iterations())) state.SkipWithError("some images failed");
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  world();
  lwbench::Pairs pairs;
  pairs.add({"200 JPEGs: manager vs curl + libjpeg-turbo", "images/s", 1.0, "BM_Manager_FirstPass",
             BM_Manager_FirstPass, "BM_Curl_Libjpeg", BM_Curl_Libjpeg});
  pairs.add({"second pass from memory vs first pass", "images/s", 20, "BM_Manager_SecondPassFromMemory",
             BM_Manager_SecondPassFromMemory, "BM_Manager_FirstPassAgain", BM_Manager_FirstPass});
  int status = pairs.run(argc, argv);
  curl_global_cleanup();
  world().server.stop();
  theWorld().reset();
  return status;
}
