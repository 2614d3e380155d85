#pragma once
// A LoopbackServer run in a child process, so the process CPU time a benchmark reports counts only
// the client side. Create it first thing in main, before any thread starts (fork copies only the
// calling thread). The child serves until the parent closes its end of the pipe (destructor or
// exit); the destructor then reaps it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/support/loopback_server.h"

namespace lwbench {

class ChildServer {
 public:
  explicit ChildServer(LoopbackServer::Answer answer) {
    int toParent[2], toChild[2];
    if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) throw std::runtime_error("ChildServer: pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("ChildServer: fork failed");
    if (pid_ == 0) {
      ::close(toParent[0]);
      ::close(toChild[1]);
      int port = 0;
      {
        LoopbackServer server(std::move(answer));
        port = server.port();
        if (::write(toParent[1], &port, sizeof port) != sizeof port) std::_Exit(1);
        char c;
        while (::read(toChild[0], &c, 1) > 0) {
        }
      }
      std::_Exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    control_ = toChild[1];
    if (::read(toParent[0], &port_, sizeof port_) != sizeof port_)
      throw std::runtime_error("ChildServer: no port");
    ::close(toParent[0]);
  }
  ~ChildServer() {
    ::close(control_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  int port_ = 0;
};

}  // namespace lwbench
