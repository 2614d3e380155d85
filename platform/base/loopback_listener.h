#pragma once
// base::LoopbackListener: a TCP listener on 127.0.0.1 for the servers that tests, tools and
// benchmarks run on loopback. It binds (port 0: one the system picks), listens, and runs an accept
// loop on a thread of its own that hands every accepted connection to the callback; what is
// served on it is the caller's business.
//
// Threads: `accepted` is called on the accept thread, one connection at a time, with a blocking
// descriptor (close-on-exec, TCP_NODELAY) that it owns once it returns. One that throws (no memory,
// std::bad_alloc; no thread, std::system_error) has not taken it: the listener closes it, releases
// it and goes on, so an owner puts back whatever it took of the connection before it lets the
// exception out. stop() (or
// the destructor) closes the listening socket, wakes the accept thread and joins it: no callback runs
// after it returns. start() and stop() are called from one thread.
//
// A limit bounds the connections of the port open at once. At the limit the listener accepts
// nothing more, so further clients wait in the kernel's backlog at no cost to the process; when one
// waits, `roomWanted` is called (on the accept thread, once until a connection is released) so the
// owner, which alone knows which of its connections are idle, can end one. The owner calls
// released() for every connection handed over that has ended, for whatever reason.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include "platform/base/error_or.h"

namespace base {

class LoopbackListener {
 public:
  using Accepted = std::function<void(int fd)>;
  struct Limit {
    size_t maxConnections = 0;  // 0: none
    std::function<void()> roomWanted = nullptr;
  };

  LoopbackListener() = default;
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Listens on 127.0.0.1:port and starts accepting. An error (POSIX domain, the errno value) when
  // the socket cannot be made, bound or listened on, or when it is already started.
  ErrorOr<void> start(Accepted accepted, int port = 0);
  ErrorOr<void> start(Accepted accepted, int port, Limit limit);
  void stop();
  // A connection handed over has ended: under a limit, one more may be accepted. Any thread, from
  // start() until stop() begins.
  void released();
  // The connections handed over and not released.
  size_t openConnections() const { return open_.load(); }
  bool listening() const { return listenFd_ >= 0; }
  // The port listened on; 0 before start().
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or with the scheme given).
  std::string origin(const char* scheme = "http") const;

 private:
  void acceptLoop();

  Accepted accepted_;
  Limit limit_;
  std::atomic<size_t> open_{0};
  int listenFd_ = -1;
  int wakeFd_ = -1;  // an eventfd: readable once stop() has begun
  int roomFd_ = -1;  // an eventfd: readable when a connection was released
  int port_ = 0;
  std::thread thread_;
};

}  // namespace base
