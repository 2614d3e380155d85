/*
 * Runs a loopback TCP listener whose own thread polls the listening socket and hands each accepted
 * connection to the owner's callback, counting it in open_ until the owner calls released(). Two
 * eventfds link the threads: stop() writes wakeFd_ so the loop returns before the join and the
 * closes, and released() writes roomFd_ so a loop held at the limit looks at the listening socket
 * again.
 */
#include "platform/base/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace base {

LoopbackListener::~LoopbackListener() {
  stop();
}

std::string LoopbackListener::origin(const char* scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

ErrorOr<void> LoopbackListener::start(Accepted accepted, int port) {
  return start(std::move(accepted), port, Limit{});
}

ErrorOr<void> LoopbackListener::start(Accepted accepted, int port, Limit limit) {
  if (listenFd_ >= 0) return Error::make(kPOSIXErrorDomain, EALREADY, "already listening");
  // errno is read before any close can change it; every descriptor made so far is closed and
  // reset, so listening() is false and start() may be tried again.
  auto fail = [&](const char* what) {
    int code = errno;
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (roomFd_ >= 0) ::close(roomFd_);
    listenFd_ = wakeFd_ = roomFd_ = -1;
    return Error::make(kPOSIXErrorDomain, code, std::string(what) + ": " + std::strerror(code));
  };
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail("socket");
  int one = 1;
  // Only for a fixed port, so a restarted listener can bind it again while old connections linger;
  // port 0 gets a fresh port anyway.
  if (port != 0) ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind");
  if (::listen(listenFd_, SOMAXCONN) != 0) return fail("listen");
  socklen_t length = sizeof addr;
  // Reads back the port the system chose when `port` is 0.
  if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return fail("getsockname");
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return fail("eventfd");
  roomFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (roomFd_ < 0) return fail("eventfd");
  port_ = ntohs(addr.sin_port);
  accepted_ = std::move(accepted);
  limit_ = std::move(limit);
  open_ = 0;
  // The thread starts last, once every member it reads is set.
  thread_ = std::thread([this] { acceptLoop(); });
  return {};
}

void LoopbackListener::stop() {
  if (listenFd_ < 0) return;
  uint64_t one = 1;
  while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  // Joined before the closes, so the loop never polls a closed descriptor.
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_);
  ::close(roomFd_);
  listenFd_ = wakeFd_ = roomFd_ = -1;
  accepted_ = nullptr;
  limit_ = {};
}

void LoopbackListener::released() {
  size_t open = open_.load();
  // Never goes below zero, so an extra released() cannot wrap the count.
  while (open > 0 && !open_.compare_exchange_weak(open, open - 1)) {
  }
  uint64_t one = 1;
  while (::write(roomFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void LoopbackListener::acceptLoop() {
  bool roomAsked = false;  // at the limit, the owner was asked to end a connection
  for (;;) {
    const bool full = limit_.maxConnections > 0 && open_.load() >= limit_.maxConnections;
    // Once asked, a waiting client is not looked at again until a connection is released.
    pollfd fds[3] = {
        {full && roomAsked ? -1 : listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {roomFd_, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked first, so stop() wins over pending clients and releases.
    if (fds[1].revents) return;
    if (fds[2].revents) {
      uint64_t count;
      // One read empties the counter, however many releases it holds, so roomFd_ stops being
      // readable.
      [[maybe_unused]] auto n = ::read(roomFd_, &count, sizeof count);
      roomAsked = false;
      continue;
    }
    if (!(fds[0].revents & POLLIN)) continue;
    if (full) {
      roomAsked = true;
      if (limit_.roomWanted) limit_.roomWanted();
      continue;
    }
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: drop nothing, wait a moment for some to be freed, and stay stoppable.
      if (errno == EMFILE || errno == ENFILE) ::poll(&fds[1], 1, 50);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Counted before the callback, so a released() the owner makes at once has something to take
    // back.
    ++open_;
    try {
      accepted_(fd);
    } catch (const std::exception& e) {
      // The owner had no memory or no thread to take the connection: it closes here and its place is
      // free again. Let out, the exception would end the process.
      std::fprintf(stderr, "base::LoopbackListener: a connection could not be taken (%s); it is closed\n",
                   e.what());
      ::close(fd);
      released();
    }
  }
}

}  // namespace base
