// The transport alone: 10,000 sequential keep-alive GETs of 1 KB over loopback through
// net::ReadStream (one persistent-connection id, as the HTTP client uses it), reporting requests/s and
// whether file descriptors and memory stay flat across the run. The peer is a minimal blocking server
// thread in this file, so the numbers measure the client side.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/base/runloop.h"
#include "platform/net/read_stream.h"

namespace {

int openFds() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

long rssKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Answers every request on every connection with the same 1 KB reply until stopped.
class TinyServer {
 public:
  TinyServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 64);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    reply_ = "HTTP/1.1 200 OK\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'x');
    thread_ = std::thread([this] { run(); });
  }
  ~TinyServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void run() {
    while (true) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      int one = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::thread([this, c] {
        std::string buf;
        char tmp[4096];
        while (true) {
          size_t end;
          while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
            if (n <= 0) {
              ::close(c);
              return;
            }
            buf.append(tmp, static_cast<size_t>(n));
          }
          buf.erase(0, end + 4);
          if (::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL) < 0) break;
        }
        ::close(c);
      }).detach();
    }
  }
  int fd_;
  int port_;
  std::string reply_;
  std::thread thread_;
};

void BM_KeepAliveGets(benchmark::State& state) {
  TinyServer server;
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
