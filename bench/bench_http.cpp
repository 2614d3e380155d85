// The HTTP client against libcurl on loopback, in the same run and against the same server:
//   - 10,000 sequential keep-alive GETs of 1 KB: HCHTTPRequest (queued, run on the network thread,
//     finished on the main run loop, which this file drives) vs one reused curl easy handle;
//   - 20,000 GETs over 4 concurrent keep-alive streams vs curl multi with 4 connections;
//   - one 256 MB download: throughput and peak RSS (the client hands each buffer to a data block that
//     drops it, so nothing holds the whole body) vs curl with a write callback that drops it;
//   - whether 10,000 requests leave file descriptors and memory flat.
// The server is a thread-per-connection blocking loopback server; it answers "/1k" with 1 KB and
// "/big" with 256 MB generated from one 1 MB block, so the numbers measure the clients.
// After the usual table a summary prints each figure, the ratio to curl and the target.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/loopback_server.h"
#include "bench/support/process_figures.h"
#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "src/Libs/HCHTTP/HCHTTPRequest.h"

namespace {

constexpr int kSequential = 10000;
constexpr int kConcurrentTotal = 20000;
constexpr int kStreams = 4;
constexpr size_t kBigSize = size_t{256} << 20;

// ---- Process figures

using lwbench::openFds;
using lwbench::peakRssKB;
using lwbench::resetPeakRss;
using lwbench::rssKB;

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- Results for the summary

std::map<std::string, double>& results() {
  static std::map<std::string, double> r;
  return r;
}

// ---- The server

// Answers "/big" with kBigSize bytes sent from one 1 MB block and anything else with 1 KB.
class Server {
 public:
  Server() {
    small_ = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1024\r\n\r\n" +
             std::string(1024, 'x');
    bigHead_ = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               std::to_string(kBigSize) + "\r\n\r\n";
    block_.resize(size_t{1} << 20);
    for (size_t i = 0; i < block_.size(); ++i) block_[i] = static_cast<char>('a' + i % 26);
  }
  std::string url(const char* path) const { return loopback_.url(path); }

 private:
  bool answer(int c, std::string_view head) const {
    using lwbench::LoopbackServer;
    if (head.compare(0, 9, "GET /big ") != 0) return LoopbackServer::sendAll(c, small_.data(), small_.size());
    if (!LoopbackServer::sendAll(c, bigHead_.data(), bigHead_.size())) return false;
    for (size_t sent = 0; sent < kBigSize; sent += block_.size())
      if (!LoopbackServer::sendAll(c, block_.data(), block_.size())) return false;
    return true;
  }

  std::string small_, bigHead_, block_;
  // Last, so its threads are joined before the replies they send go away.
  lwbench::LoopbackServer loopback_{[this](int c, std::string_view head) { return answer(c, head); }};
};

Server& server() {
  static Server s;
  return s;
}

// ---- HCHTTPRequest side

// Runs the main run loop until `done`; the request's reports all arrive there. A port keeps the
// loop's default mode from running dry (as an app's main loop never does), so each run sleeps until
// a report arrives instead of returning at once and spinning.
template <class Done>
void runMainUntil(const Done& done) {
  auto loop = base::RunLoop::main();
  static const auto keepAlive = [&] {
    auto port = std::make_shared<base::Port>();
    loop->addPort(port, base::kDefaultRunLoopMode);
    return port;
  }();
  while (!done()) loop->runMode(base::kDefaultRunLoopMode, base::now() + 5, true);
}

std::shared_ptr<HCHTTPRequest> makeRequest(const std::string& url) {
  return HCHTTPRequest::requestWithURL(base::URL::parse(url));
}

void BM_HC_SequentialGets(benchmark::State& state) {
  const std::string url = server().url("/1k");
  long failures = 0;
  int fdsBefore = 0, fdsAfter = 0;
  long rssBefore = 0, rssAfter = 0;
  double elapsed = 0;
  for (auto _ : state) {
    double start = seconds();
    for (int i = 0; i < kSequential; ++i) {
      if (i == 200) fdsBefore = openFds(), rssBefore = rssKB();  // after warm-up
      auto r = makeRequest(url);
      bool done = false;
      r->setCompletionBlock([&] { done = true; });
      r->setFailedBlock([&] { done = true; });
      r->startAsynchronous();
      runMainUntil([&] { return done; });
      if (r->responseStatusCode() != 200 || r->rawResponseData().size() != 1024) ++failures;
    }
    elapsed = seconds() - start;
    fdsAfter = openFds();
    rssAfter = rssKB();
  }
  double rate = kSequential / elapsed;
  state.counters["requests/s"] = rate;
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["fd_delta"] = fdsAfter - fdsBefore;
  state.counters["rss_delta_kb"] = static_cast<double>(rssAfter - rssBefore);
  results()["seq.hc"] = rate;
  results()["flat.fd_delta"] = fdsAfter - fdsBefore;
  results()["flat.rss_before_kb"] = static_cast<double>(rssBefore);
  results()["flat.rss_after_kb"] = static_cast<double>(rssAfter);
  results()["seq.hc.failures"] = static_cast<double>(failures);
}

void BM_HC_ConcurrentGets(benchmark::State& state) {
  const std::string url = server().url("/1k");
  long failures = 0;
  double elapsed = 0;
  for (auto _ : state) {
    int started = 0, finished = 0;
    std::vector<std::shared_ptr<HCHTTPRequest>> running(kStreams);
    std::function<void(int)> launch = [&](int slot) {
      if (started == kConcurrentTotal) return;
      ++started;
      auto r = makeRequest(url);
      running[slot] = r;
      auto onEnd = [&, slot, raw = r.get()] {
        if (raw->responseStatusCode() != 200 || raw->rawResponseData().size() != 1024) ++failures;
        ++finished;
        launch(slot);
      };
      r->setCompletionBlock(onEnd);
      r->setFailedBlock(onEnd);
      r->startAsynchronous();
    };
    double start = seconds();
    for (int s = 0; s < kStreams; ++s) launch(s);
    runMainUntil([&] { return finished == kConcurrentTotal; });
    elapsed = seconds() - start;
  }
  double rate = kConcurrentTotal / elapsed;
  state.counters["requests/s"] = rate;
  state.counters["failures"] = static_cast<double>(failures);
  results()["conc.hc"] = rate;
}

void BM_HC_BigDownload(benchmark::State& state) {
  const std::string url = server().url("/big");
  double elapsed = 0;
  size_t received = 0;
  long base = 0, peak = 0;
  for (auto _ : state) {
    auto r = makeRequest(url);
    bool done = false;
    received = 0;
    r->setDataReceivedBlock([&](const std::string& data) { received += data.size(); });
    r->setCompletionBlock([&] { done = true; });
    r->setFailedBlock([&] { done = true; });
    base = rssKB();
    resetPeakRss();
    double start = seconds();
    r->startAsynchronous();
    runMainUntil([&] { return done; });
    elapsed = seconds() - start;
    peak = peakRssKB();
  }
  double mbps = static_cast<double>(received) / (1 << 20) / elapsed;
  state.counters["MB/s"] = mbps;
  state.counters["peak_rss_mb"] = peak / 1024.0;
  state.counters["ok"] = received == kBigSize;
  results()["big.hc"] = mbps;
  results()["big.hc.peak_mb"] = peak / 1024.0;
  results()["big.hc.growth_mb"] = (peak - base) / 1024.0;
  results()["big.hc.ok"] = received == kBigSize;
}

// ---- libcurl side

size_t dropBytes(char*, size_t size, size_t count, void* user) {
  *static_cast<size_t*>(user) += size * count;
  return size * count;
}

void BM_Curl_SequentialGets(benchmark::State& state) {
  const std::string url = server().url("/1k");
  long failures = 0;
  double elapsed = 0;
  for (auto _ : state) {
    CURL* h = curl_easy_init();
    size_t got = 0;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, dropBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    double start = seconds();
    for (int i = 0; i < kSequential; ++i) {
      got = 0;
      if (curl_easy_perform(h) != CURLE_OK || got != 1024) ++failures;
    }
    elapsed = seconds() - start;
    curl_easy_cleanup(h);
  }
  double rate = kSequential / elapsed;
  state.counters["requests/s"] = rate;
  state.counters["failures"] = static_cast<double>(failures);
  results()["seq.curl"] = rate;
}

void BM_Curl_ConcurrentGets(benchmark::State& state) {
  const std::string url = server().url("/1k");
  long failures = 0;
  double elapsed = 0;
  for (auto _ : state) {
    CURLM* m = curl_multi_init();
    curl_multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(kStreams));
    curl_multi_setopt(m, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(kStreams));
    std::vector<CURL*> handles(kStreams);
    std::vector<size_t> got(kStreams, 0);
    int started = 0, finished = 0;
    for (int s = 0; s < kStreams; ++s) {
      handles[s] = curl_easy_init();
      curl_easy_setopt(handles[s], CURLOPT_URL, url.c_str());
      curl_easy_setopt(handles[s], CURLOPT_WRITEFUNCTION, dropBytes);
      curl_easy_setopt(handles[s], CURLOPT_WRITEDATA, &got[s]);
      curl_easy_setopt(handles[s], CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<intptr_t>(s)));
      curl_easy_setopt(handles[s], CURLOPT_TCP_NODELAY, 1L);
    }
    double start = seconds();
    for (int s = 0; s < kStreams; ++s, ++started) curl_multi_add_handle(m, handles[s]);
    while (finished < kConcurrentTotal) {
      int active = 0;
      curl_multi_perform(m, &active);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        void* priv = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
        int s = static_cast<int>(reinterpret_cast<intptr_t>(priv));
        if (msg->data.result != CURLE_OK || got[s] != 1024) ++failures;
        ++finished;
        curl_multi_remove_handle(m, handles[s]);
        if (started < kConcurrentTotal) {
          got[s] = 0;
          ++started;
          curl_multi_add_handle(m, handles[s]);
        }
      }
      if (finished < kConcurrentTotal) curl_multi_poll(m, nullptr, 0, 1000, nullptr);
    }
    elapsed = seconds() - start;
    for (CURL* h : handles) curl_easy_cleanup(h);
    curl_multi_cleanup(m);
  }
  double rate = kConcurrentTotal / elapsed;
  state.counters["requests/s"] = rate;
  state.counters["failures"] = static_cast<double>(failures);
  results()["conc.curl"] = rate;
}

void BM_Curl_BigDownload(benchmark::State& state) {
  const std::string url = server().url("/big");
  double elapsed = 0;
  size_t received = 0;
  long peak = 0;
  for (auto _ : state) {
    CURL* h = curl_easy_init();
    received = 0;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, dropBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    resetPeakRss();
    double start = seconds();
    curl_easy_perform(h);
    elapsed = seconds() - start;
    peak = peakRssKB();
    curl_easy_cleanup(h);
  }
  double mbps = static_cast<double>(received) / (1 << 20) / elapsed;
  state.counters["MB/s"] = mbps;
  state.counters["peak_rss_mb"] = peak / 1024.0;
  results()["big.curl"] = mbps;
  results()["big.curl.peak_mb"] = peak / 1024.0;
}

// Each pair runs ours first, then curl, so both meet the same warmed-up server.
BENCHMARK(BM_HC_SequentialGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Curl_SequentialGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HC_ConcurrentGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Curl_ConcurrentGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HC_BigDownload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Curl_BigDownload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void printSummary() {
  auto& r = results();
  auto get = [&](const char* key) {
    auto it = r.find(key);
    return it == r.end() ? 0.0 : it->second;
  };
  auto row = [&](const char* what, const char* ours, const char* peer, const char* unit, double target) {
    double a = get(ours), b = get(peer);
    if (a <= 0 || b <= 0) return;
    double ratio = a / b;
    std::printf("%-44s %12.0f %12.0f %-6s %6.2fx  (target >= %.1fx: %s)\n", what, a, b, unit, ratio, target,
                ratio >= target ? "met" : "MISSED");
  };
  std::printf("\n%-44s %12s %12s %-6s %7s\n", "HTTP client vs libcurl", "ours", "curl", "unit", "ratio");
  row("10,000 sequential keep-alive GETs, 1 KB", "seq.hc", "seq.curl", "req/s", 0.5);
  row("20,000 GETs over 4 keep-alive streams", "conc.hc", "conc.curl", "req/s", 0.5);
  row("one 256 MB download", "big.hc", "big.curl", "MB/s", 0.8);
  std::printf("256 MB download peak RSS: ours %.1f MB (%.1f MB over the start, body %s), curl %.1f MB\n",
              get("big.hc.peak_mb"), get("big.hc.growth_mb"), get("big.hc.ok") ? "complete" : "INCOMPLETE",
              get("big.curl.peak_mb"));
  std::printf("10,000 requests (after 200 warm-up): open fds %+0.f, RSS %.0f KB -> %.0f KB (%+.0f KB), "
              "failures %.0f\n",
              get("flat.fd_delta"), get("flat.rss_before_kb"), get("flat.rss_after_kb"),
              get("flat.rss_after_kb") - get("flat.rss_before_kb"), get("seq.hc.failures"));
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Give every request a User-Agent of its own so no bundle is consulted.
  HCHTTPRequest::setDefaultUserAgentString("bench_http/1.0");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  printSummary();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
