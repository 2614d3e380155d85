// The HTTP client against libcurl on loopback, in the same run and against the same server:
//   - 10,000 sequential keep-alive GETs of 1 KB: HCHTTPRequest (queued, run on the network thread,
//     finished on the main run loop, which this file drives) vs one reused curl easy handle;
//   - 20,000 GETs over 4 concurrent keep-alive streams vs curl multi with 4 connections;
//   - one 256 MB download: throughput and peak RSS (the client hands each buffer to a data block that
//     drops it, so nothing holds the whole body) vs curl with a write callback that drops it;
//   - whether 10,000 requests leave file descriptors and memory flat.
// The server is a thread-per-connection blocking loopback server; it answers "/1k" with 1 KB and
// "/big" with 256 MB generated from one 1 MB block, so the numbers measure the clients.
// Each pair runs several repetitions with the two clients alternating (bench/support/paired_runs.h);
// the summary prints the medians, their ratio and the target. The server runs in a child process,
// so the process CPU time each run reports ("process_cpu_ms") is the client's own, network thread
// included. curl reads the socket 64 KB at a time, as the transport under HCHTTPRequest does.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/child_server.h"
#include "bench/support/curl_gets.h"
#include "bench/support/paired_runs.h"
#include "bench/support/process_figures.h"
#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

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

// ---- Results for the summary

std::map<std::string, double>& results() {
  static std::map<std::string, double> r;
  return r;
}

// ---- The server

// The receive buffer both clients read the socket with.
constexpr long kReceiveBuffer = 64 * 1024;

// Answers "/big" with kBigSize bytes sent from one 1 MB block and anything else with 1 KB.
class Replies {
 public:
  Replies() {
    small_ = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1024\r\n\r\n" +
             std::string(1024, 'x');
    bigHead_ = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               std::to_string(kBigSize) + "\r\n\r\n";
    block_.resize(size_t{1} << 20);
    for (size_t i = 0; i < block_.size(); ++i) block_[i] = static_cast<char>('a' + i % 26);
  }
  bool answer(int c, std::string_view head) const {
    using lwbench::LoopbackServer;
    if (head.compare(0, 9, "GET /big ") != 0) return LoopbackServer::sendAll(c, small_.data(), small_.size());
    if (!LoopbackServer::sendAll(c, bigHead_.data(), bigHead_.size())) return false;
    for (size_t sent = 0; sent < kBigSize; sent += block_.size())
      if (!LoopbackServer::sendAll(c, block_.data(), block_.size())) return false;
    return true;
  }

 private:
  std::string small_, bigHead_, block_;
};

// Started by main before any thread.
lwbench::ChildServer* gServer = nullptr;
lwbench::ChildServer& server() {
  return *gServer;
}

// ---- HCHTTPRequest side

// Runs the main run loop until `done`; the request's reports all arrive there. A peer that stops
// answering ends the wait after a minute instead of holding the run.
template <class Done>
void runMainUntil(const Done& done) {
  base::RunLoop::main()->runModeUntil(base::kDefaultRunLoopMode, done, base::now() + 60);
}

std::shared_ptr<HCHTTPRequest> makeRequest(const std::string& url) {
  return HCHTTPRequest::requestWithURL(base::URL::parse(url));
}

void BM_HC_SequentialGets(benchmark::State& state) {
  const std::string url = server().url("/1k");
  long failures = 0;
  int fdsBefore = 0, fdsAfter = 0;
  long rssBefore = 0, rssAfter = 0;
  lwbench::Span span;
  for (auto _ : state) {
    span.restart();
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
    fdsAfter = openFds();
    rssAfter = rssKB();
  }
  span.report(state, "req/s", kSequential / span.wall(), kSequential);
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["fd_delta"] = fdsAfter - fdsBefore;
  state.counters["rss_delta_kb"] = static_cast<double>(rssAfter - rssBefore);
  results()["flat.fd_delta"] = fdsAfter - fdsBefore;
  results()["flat.rss_before_kb"] = static_cast<double>(rssBefore);
  results()["flat.rss_after_kb"] = static_cast<double>(rssAfter);
  results()["seq.hc.failures"] = static_cast<double>(failures);
}

void BM_HC_ConcurrentGets(benchmark::State& state) {
  const std::string url = server().url("/1k");
  long failures = 0;
  lwbench::Span span;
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
    span.restart();
    for (int s = 0; s < kStreams; ++s) launch(s);
    runMainUntil([&] { return finished == kConcurrentTotal; });
  }
  span.report(state, "req/s", kConcurrentTotal / span.wall(), kConcurrentTotal);
  state.counters["failures"] = static_cast<double>(failures);
}

void BM_HC_BigDownload(benchmark::State& state) {
  const std::string url = server().url("/big");
  lwbench::Span span;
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
    span.restart();
    r->startAsynchronous();
    runMainUntil([&] { return done; });
    peak = peakRssKB();
  }
  span.report(state, "MB/s", static_cast<double>(received) / (1 << 20) / span.wall());
  state.counters["peak_rss_growth_mb"] = (peak - base) / 1024.0;
  if (received != kBigSize) state.SkipWithError("the body is incomplete");
  results()["big.hc.growth_mb"] = std::max(results()["big.hc.growth_mb"], (peak - base) / 1024.0);
}

// ---- libcurl side

void BM_Curl_SequentialGets(benchmark::State& state) {
  lwbench::curlSequentialGets(state, server().url("/1k"), kSequential, kReceiveBuffer);
}

void BM_Curl_ConcurrentGets(benchmark::State& state) {
  const std::string url = server().url("/1k");
  long failures = 0;
  lwbench::Span span;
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
      curl_easy_setopt(handles[s], CURLOPT_WRITEFUNCTION, lwbench::countCurlBytes);
      curl_easy_setopt(handles[s], CURLOPT_WRITEDATA, &got[s]);
      curl_easy_setopt(handles[s], CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<intptr_t>(s)));
      curl_easy_setopt(handles[s], CURLOPT_TCP_NODELAY, 1L);
      curl_easy_setopt(handles[s], CURLOPT_BUFFERSIZE, kReceiveBuffer);
    }
    span.restart();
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
    for (CURL* h : handles) curl_easy_cleanup(h);
    curl_multi_cleanup(m);
  }
  span.report(state, "req/s", kConcurrentTotal / span.wall(), kConcurrentTotal);
  state.counters["failures"] = static_cast<double>(failures);
}

void BM_Curl_BigDownload(benchmark::State& state) {
  const std::string url = server().url("/big");
  lwbench::Span span;
  size_t received = 0;
  long base = 0, peak = 0;
  for (auto _ : state) {
    CURL* h = curl_easy_init();
    received = 0;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, lwbench::countCurlBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    base = rssKB();
    resetPeakRss();
    span.restart();
    curl_easy_perform(h);
    peak = peakRssKB();
    curl_easy_cleanup(h);
  }
  span.report(state, "MB/s", static_cast<double>(received) / (1 << 20) / span.wall());
  state.counters["peak_rss_growth_mb"] = (peak - base) / 1024.0;
  if (received != kBigSize) state.SkipWithError("the body is incomplete");
  results()["big.curl.growth_mb"] = std::max(results()["big.curl.growth_mb"], (peak - base) / 1024.0);
}

void printFlatness() {
  auto& r = results();
  std::printf("256 MB download, largest peak RSS growth over a run: ours %.1f MB, curl %.1f MB\n",
              r["big.hc.growth_mb"], r["big.curl.growth_mb"]);
  std::printf(
      "10,000 requests (after 200 warm-up), last run: open fds %+.0f, RSS %.0f KB -> %.0f KB (%+.0f KB), "
      "failures %.0f\n",
      r["flat.fd_delta"], r["flat.rss_before_kb"], r["flat.rss_after_kb"],
      r["flat.rss_after_kb"] - r["flat.rss_before_kb"], r["seq.hc.failures"]);
}

}  // namespace

int main(int argc, char** argv) {
  Replies replies;
  lwbench::ChildServer child([&replies](int c, std::string_view head) { return replies.answer(c, head); });
  gServer = &child;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Give every request a User-Agent of its own so no bundle is consulted.
  HCHTTPRequest::setDefaultUserAgentString("bench_http/1.0");
  lwbench::Pairs pairs;
  pairs.add({"10,000 sequential keep-alive GETs, 1 KB", "req/s", 0.8, "BM_HC_SequentialGets",
             BM_HC_SequentialGets, "BM_Curl_SequentialGets", BM_Curl_SequentialGets});
  pairs.add({"20,000 GETs over 4 keep-alive streams", "req/s", 1.0, "BM_HC_ConcurrentGets",
             BM_HC_ConcurrentGets, "BM_Curl_ConcurrentGets", BM_Curl_ConcurrentGets});
  // A download takes about 50 ms and its speed swings with where the reader and the server's sender
  // run: three rounds per repetition.
  pairs.add({"one 256 MB download", "MB/s", 1.0, "BM_HC_BigDownload", BM_HC_BigDownload,
             "BM_Curl_BigDownload", BM_Curl_BigDownload, false, 3});
  int status = pairs.run(argc, argv);
  printFlatness();
  curl_global_cleanup();
  return status;
}
