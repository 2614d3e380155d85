// The transport alone: 10,000 sequential keep-alive GETs of 1 KB over loopback through
// net::ReadStream (one persistent-connection id, as the HTTP client uses it), reporting requests/s and
// whether file descriptors and memory stay flat across the run. The peer is a minimal blocking
// loopback server that answers every request with the same reply, so the numbers measure the client
// side.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "bench/support/loopback_server.h"
#include "bench/support/process_figures.h"
#include "platform/base/runloop.h"
#include "platform/net/read_stream.h"

namespace {

using lwbench::openFds;
using lwbench::rssKB;

// Answers every request on every connection with the same 1 KB reply.
const std::string kReply = "HTTP/1.1 200 OK\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'x');

void BM_KeepAliveGets(benchmark::State& state) {
  lwbench::LoopbackServer server(
      [](int c, std::string_view) { return lwbench::LoopbackServer::sendAll(c, kReply.data(), kReply.size()); });
  auto loop = base::RunLoop::current();
  auto message = net::HTTPMessage::request(
      "GET", *base::URL::parse("http://127.0.0.1:" + std::to_string(server.port()) + "/1k"));
  const int kRequests = static_cast<int>(state.range(0));
  int fdsBefore = 0, fdsAfter = 0;
  long rssBefore = 0, rssAfter = 0;
  long failures = 0;
  for (auto _ : state) {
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
      while (!done) loop->runMode(base::kDefaultRunLoopMode, base::now() + 5, true);
      if (got != 1024) ++failures;
      previous = stream;
    }
    previous->close();
    fdsAfter = openFds();
    rssAfter = rssKB();
  }
  state.counters["requests/s"] = benchmark::Counter(
      static_cast<double>(kRequests) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["fd_delta"] = fdsAfter - fdsBefore;
  state.counters["rss_delta_kb"] = static_cast<double>(rssAfter - rssBefore);
  state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_KeepAliveGets)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
