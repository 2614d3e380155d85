// The transport alone against libcurl: 10,000 sequential keep-alive GETs of 1 KB over loopback
// through net::ReadStream (one persistent-connection id, as the HTTP client uses it, driven from this
// thread's run loop) vs one reused curl easy handle, reporting requests/s and whether file
// descriptors and memory stay flat across the run. The peer is a minimal blocking loopback server in
// a child process that answers every request with the same reply, so the numbers, CPU time included,
// measure the client side. Both read the socket 64 KB at a time. The pair runs several repetitions,
// alternating which client goes first (bench/support/paired_runs.h).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>
#include <string_view>

#include "bench/support/child_server.h"
#include "bench/support/curl_gets.h"
#include "bench/support/paired_runs.h"
#include "bench/support/process_figures.h"
#include "platform/base/runloop.h"
#include "platform/net/read_stream.h"

namespace {

using lwbench::openFds;
using lwbench::rssKB;

constexpr int kRequests = 10000;
constexpr long kReceiveBuffer = 64 * 1024;

// Answers every request on every connection with the same 1 KB reply.
const std::string kReply = "HTTP/1.1 200 OK\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'x');

// Started by main before any thread.
lwbench::ChildServer* gServer = nullptr;

void BM_Transport_KeepAliveGets(benchmark::State& state) {
  auto loop = base::RunLoop::current();
  auto message = net::HTTPMessage::request("GET", *base::URL::parse(gServer->url("/1k")));
  int fdsBefore = 0, fdsAfter = 0;
  long rssBefore = 0, rssAfter = 0;
  long failures = 0;
  lwbench::Span span;
  for (auto _ : state) {
    span.restart();
    std::shared_ptr<net::ReadStream> previous;
    for (int i = 0; i < kRequests; ++i) {
      if (i == 100) fdsBefore = openFds(), rssBefore = rssKB();  // after warm-up
      auto stream = net::ReadStream::create(message);
      stream->setPersistentConnectionID(1);
      bool done = false;
      size_t got = 0;
      stream->setClient(net::kStreamEventHasBytesAvailable | net::kStreamEventErrorOccurred |
                            net::kStreamEventEndEncountered,
                        [&](net::ReadStream& s, net::StreamEvent e) {
                          if (e == net::kStreamEventHasBytesAvailable) {
                            char buf[16384];
                            long n;
                            while ((n = s.read(buf, sizeof buf)) > 0) got += static_cast<size_t>(n);
                            return;
                          }
                          if (e == net::kStreamEventErrorOccurred) ++failures;
                          done = true;
                        });
      stream->scheduleInRunLoop(loop, base::kDefaultRunLoopMode);
      stream->open();
      if (previous) previous->close();
      if (!loop->runModeUntil(
              base::kDefaultRunLoopMode, [&] { return done; }, base::now() + 60))
        ++failures;
      if (got != 1024) ++failures;
      previous = stream;
    }
    previous->close();
    fdsAfter = openFds();
    rssAfter = rssKB();
  }
  span.report(state, "req/s", kRequests / span.wall(), kRequests);
  state.counters["fd_delta"] = fdsAfter - fdsBefore;
  state.counters["rss_delta_kb"] = static_cast<double>(rssAfter - rssBefore);
  state.counters["failures"] = static_cast<double>(failures);
}

void BM_Curl_KeepAliveGets(benchmark::State& state) {
  lwbench::curlSequentialGets(state, gServer->url("/1k"), kRequests, kReceiveBuffer);
}

}  // namespace

int main(int argc, char** argv) {
  lwbench::ChildServer child([](int c, std::string_view) {
    return lwbench::LoopbackServer::sendAll(c, kReply.data(), kReply.size());
  });
  gServer = &child;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  lwbench::Pairs pairs;
  pairs.add({"10,000 sequential keep-alive GETs, transport", "req/s", 1.0, "BM_Transport_KeepAliveGets",
             BM_Transport_KeepAliveGets, "BM_Curl_KeepAliveGets", BM_Curl_KeepAliveGets});
  int status = pairs.run(argc, argv);
  curl_global_cleanup();
  return status;
}
