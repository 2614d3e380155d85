#pragma once
// A blocking loopback client for the hotspot tests: sends bytes, reads until the server closes.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/support/loopback_ports.h"

namespace hotspottest {

// Everything the server sent until it closed (or 10 s passed).
inline std::string exchange(int port, const std::string& bytes) {
  const int fd = testsupport::connectToLoopback(port);
  std::string out;
  if (fd < 0) return out;
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

}  // namespace hotspottest
