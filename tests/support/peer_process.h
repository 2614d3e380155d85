#pragma once
// A real server program from Debian (apache2, squid, tinyproxy, a SOCKS server...) run by a test as
// a child process on 127.0.0.1: the test writes its configuration into a temporary folder, picks a
// free port and starts it; start() answers once the port accepts connections. stop() (or the
// destructor) ends the process and removes the folder.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/loopback_ports.h"

namespace testsupport {

// fork() for a peer program the test runs: the child gets its own process group (a Ctrl-C of the
// test run reaches the test, which stops its peers itself) and SIGKILL as soon as the test process
// ends, however it ends (an abort, a time-out's kill), so no peer outlives its test and keeps the
// run waiting. Call it from the thread that stops the peer (the test's main thread): the signal
// follows the thread that forked. Answers as fork() does; the child goes on to exec.
pid_t forkPeer();

// The first executable of that name in the usual system folders or PATH; empty when there is none.
std::string findProgram(const std::string& name);

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess() { stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Makes the folder "<prefix>-XXXXXX" (dir()) and picks port(); call before writing configuration.
  bool prepare(const std::string& prefix);
  // Runs argv (argv[0] a full path) with the output going to dir()/"output.log"; waits up to
  // `seconds` for port() to accept. False when the program exits first or the time runs out.
  bool start(const std::vector<std::string>& argv, double seconds = 20);
  // Ends the process (SIGTERM, then SIGKILL) and removes the folder; safe to call twice.
  void stop();
  // The output the program wrote so far (for a failure message).
  std::string output() const;

  const std::string& dir() const { return dir_; }
  int port() const { return port_; }
  // Writes a file below dir().
  void write(const std::string& name, const std::string& bytes) const;

 private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testsupport
