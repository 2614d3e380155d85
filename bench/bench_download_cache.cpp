// The download cache against the network, in the same run and against the same nginx: one 100 KB
// resource fetched 1,000 times with HCHTTPRequest, once through an HCDownloadCache with the policy
// "use the cache while it is fresh" (one GET stores it before the runs, every GET of a run is
// answered from disk) and once with no cache (every GET goes to nginx over a kept-alive connection).
// The two roads run as pairs of repetitions, alternating which goes first
// (bench/support/paired_runs.h); the summary prints the median of each road, their ratio with the
// spread of the ratios of the repetitions, and the target (the cache at least 5x the network).
// Every run checks that all its answers were whole, and the cached road that the cache's folder
// holds exactly one header file and one body file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/paired_runs.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/runloop.h"
#include "src/Libs/HCHTTP/cache/HCDownloadCache.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "tests/support/nginx_server.h"

namespace {

constexpr int kFetches = 1000;
constexpr size_t kSize = 100 * 1024;

testsupport::NginxServer& server() {
  static testsupport::NginxServer* s = [] {
    auto* n = new testsupport::NginxServer;
    std::string nginx = testsupport::NginxServer::findBinary();
    if (nginx.empty() || !n->start(nginx, "bench-cache", " types { application/octet-stream bin; }\n",
                                   " location / { expires 1h; }\n")) {
      std::fprintf(stderr, "nginx did not start (Debian package nginx-light)\n");
      std::exit(1);
    }
    std::string body(kSize, '\0');
    unsigned seed = 7;
    for (auto& c : body) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    n->write("r.bin", body);
    return n;
  }();
  return *s;
}

// The cache every cached run reads from, filled by one GET before the first run.
struct Store {
  std::string folder;
  std::shared_ptr<HCDownloadCache> cache;
};

// Runs one GET to its end; true when its answer was whole.
bool fetchOnce(const std::optional<base::URL>& url, const std::shared_ptr<HCDownloadCache>& cache) {
  auto r = cache ? HCHTTPRequest::requestWithURL(url, cache, CacheRevalidateWhenStale)
                 : HCHTTPRequest::requestWithURL(url);
  bool done = false;
  r->setCompletionBlock([&] { done = true; });
  r->setFailedBlock([&] { done = true; });
  r->startAsynchronous();
  // Woken by each callback, not polled; a peer that stops answering ends the wait after 30 s.
  base::RunLoop::main()->runModeUntil(
      base::kDefaultRunLoopMode, [&] { return done; }, base::now() + 30);
  auto data = r->responseData();
  return data && data->size() == kSize;
}

Store& store() {
  static Store* s = [] {
    auto* st = new Store;
    st->folder = *base::files::makeTemporaryDirectory("bench-cache-store");
    st->cache = std::make_shared<HCDownloadCache>();
    st->cache->setStoragePath(st->folder + "/cache");
    if (!fetchOnce(base::URL::parse(server().url("/r.bin")), st->cache)) {
      std::fprintf(stderr, "the first GET did not store the resource\n");
      std::exit(1);
    }
    // The cache keeps a parsed header file only once the file is a second old (file times move in
    // clock ticks): the runs measure hits on an entry stored before, as an app meets them.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    return st;
  }();
  return *s;
}

// kFetches GETs; reports fetches per second and marks the run failed when an answer was not whole.
void fetches(benchmark::State& state, const std::shared_ptr<HCDownloadCache>& cache) {
  const auto url = base::URL::parse(server().url("/r.bin"));
  for (auto _ : state) {
    lwbench::Span span;
    int whole = 0;
    for (int i = 0; i < kFetches; ++i) whole += fetchOnce(url, cache) ? 1 : 0;
    double seconds = span.wall();
    if (whole != kFetches) {
      state.SkipWithError("an answer was not whole");
      return;
    }
    span.report(state, "GET/s", kFetches / seconds, kFetches);
  }
}

void BM_Cached_100KB(benchmark::State& state) {
  fetches(state, store().cache);
  auto entries = base::files::enumerate(store().folder + "/cache");
  size_t fileCount = 0;
  for (const auto& e : entries.valueOr(std::vector<base::files::Entry>{}))
    if (!e.attributes.isDirectory) ++fileCount;
  if (fileCount != 2) state.SkipWithError("the cache folder does not hold one entry");
}

void BM_Network_100KB(benchmark::State& state) {
  fetches(state, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  server();
  store();
  lwbench::Pairs pairs;
  pairs.add({"1,000 GETs of 100 KB: cache vs network", "GET/s", 5.0, "BM_Cached_100KB", BM_Cached_100KB,
             "BM_Network_100KB", BM_Network_100KB});
  int status = pairs.run(argc, argv);
  server().stop();  // nginx is a child of this process: it goes with the run
  (void)base::files::remove(store().folder);
  return status;
}
