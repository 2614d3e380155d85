#pragma once
// A blocking HTTP/1.1 server on 127.0.0.1 (base::LoopbackListener accepts, port chosen by the
// system) for benchmarks that measure the client side: a thread per connection reads request heads
// (request bodies are not read; the benchmarks send GETs) and hands each to `answer`, which writes
// the whole reply (sendAll helps) and returns false to end the connection. The destructor stops listening,
// shuts the open connections down and joins every thread, so `answer` may use what outlives the server.

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/loopback_listener.h"

namespace lwbench {

class LoopbackServer {
 public:
  using Answer = std::function<bool(int fd, std::string_view head)>;

  explicit LoopbackServer(Answer answer) : answer_(std::move(answer)) {
    auto listening = listener_.start([this](int c) {
      std::lock_guard lock(mu_);
      open_.push_back(c);
      try {
        workers_.emplace_back([this, c] { serve(c); });
      } catch (...) {
        open_.pop_back();  // not served: the listener closes it
        throw;
      }
    });
    if (!listening) throw std::runtime_error("LoopbackServer: " + listening.errorDescription());
  }
  ~LoopbackServer() {
    listener_.stop();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mu_);
      for (int c : open_) ::shutdown(c, SHUT_RDWR);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return listener_.port(); }
  std::string url(std::string_view path) const { return listener_.origin() + std::string(path); }

  // Sends all `n` bytes; false when the connection broke.
  static bool sendAll(int c, const char* p, size_t n) {
    while (n > 0) {
      ssize_t w = ::send(c, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

 private:
  void serve(int c) {
    std::string buf;
    char tmp[4096];
    for (;;) {
      size_t end;
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
        if (n <= 0) return finish(c);
        buf.append(tmp, static_cast<size_t>(n));
      }
      std::string head = buf.substr(0, end + 4);
      buf.erase(0, end + 4);
      if (!answer_(c, head)) return finish(c);
    }
  }
  void finish(int c) {
    std::lock_guard lock(mu_);
    std::erase(open_, c);
    ::close(c);
  }

  Answer answer_;
  std::mutex mu_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
  base::LoopbackListener listener_;  // last: stopped first, before the members its callback uses go
};

}  // namespace lwbench
