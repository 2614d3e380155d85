// The download cache against the network, in the same run and against the same nginx: one 100 KB
// resource fetched 1,000 times with HCHTTPRequest, once with no cache (every GET goes to nginx over
// a kept-alive connection) and once through an HCDownloadCache with the policy "use the cache while
// it is fresh" (the first GET stores it, the rest are answered from disk). The ratio printed is how
// much faster the cached road is; the target is at least 5x. Afterwards the cache's folder must
// hold exactly one header file and one body file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/runloop.h"
#include "src/Libs/HCHTTP/HCDownloadCache.h"
#include "src/Libs/HCHTTP/HCHTTPRequest.h"
#include "tests/support/nginx_server.h"

namespace {

constexpr int kFetches = 1000;
double networkSeconds = 0, cachedSeconds = 0;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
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

// Fetches the resource kFetches times; counts the answers that were whole.
int fetch(const std::shared_ptr<HCDownloadCache>& cache) {
  const auto url = base::URL::parse(server().url("/r.bin"));
  int whole = 0;
  for (int i = 0; i < kFetches; ++i) {
    auto r = cache ? HCHTTPRequest::requestWithURL(url, cache, CacheRevalidateWhenStale)
                   : HCHTTPRequest::requestWithURL(url);
    bool done = false;
    r->setCompletionBlock([&] { done = true; });
    r->setFailedBlock([&] { done = true; });
    r->startAsynchronous();
    // Woken by each callback, not polled: the loop returns as soon as a block ran.
    const double deadline = base::now() + 30;
    while (!done && base::now() < deadline)
      base::RunLoop::main()->runMode(base::kDefaultRunLoopMode, deadline, true);
    auto data = r->responseData();
    if (data && data->size() == kSize) ++whole;
  }
  return whole;
}

// Runs the fetches once per benchmark iteration, keeping their time in `seconds`.
void timedFetches(benchmark::State& state, const std::shared_ptr<HCDownloadCache>& cache, double& seconds) {
  int whole = 0;
  for (auto _ : state) {
    double start = now();
    whole = fetch(cache);
    seconds = now() - start;
  }
  state.counters["whole"] = whole;
}

void BM_Network_100KB(benchmark::State& state) {
  timedFetches(state, nullptr, networkSeconds);
}

void BM_Cached_100KB(benchmark::State& state) {
  auto folder = base::files::makeTemporaryDirectory("bench-cache-store");
  auto cache = std::make_shared<HCDownloadCache>();
  cache->setStoragePath(*folder + "/cache");
  timedFetches(state, cache, cachedSeconds);
  auto entries = base::files::enumerate(*folder + "/cache");
  size_t fileCount = 0;
  for (const auto& e : entries.valueOr(std::vector<base::files::Entry>{}))
    if (!e.attributes.isDirectory) ++fileCount;
  state.counters["files"] = static_cast<double>(fileCount);
  if (fileCount != 2) std::fprintf(stderr, "cache folder holds %zu files, expected 2\n", fileCount);
  (void)base::files::remove(*folder);
}

}  // namespace

BENCHMARK(BM_Network_100KB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cached_100KB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  server().stop();  // nginx is a child of this process: it goes with the run
  if (networkSeconds > 0 && cachedSeconds > 0) {
    double ratio = networkSeconds / cachedSeconds;
    std::printf(
        "\n1,000 GETs of 100 KB: network %.0f ms, fresh from the cache %.0f ms: %.2fx (target >= 5.0x: %s)\n",
        networkSeconds * 1000, cachedSeconds * 1000, ratio, ratio >= 5 ? "met" : "MISSED");
  }
  return 0;
}
