#pragma once
// Internal to the transport: name look-up that never blocks the caller's loop.
//
// A numeric address, "localhost" or a name under it ("b1.localhost") resolves at once (to loopback). Any
// other name is looked up with getaddrinfo on a thread of its own; the job's notifyFd() becomes readable when
// the answer is in, so the waiting read stream watches it like any socket (and so only while scheduled).
// Dropping the job abandons the look-up; the thread finishes on its own and the descriptor is closed with the
// last reference. The exit does not wait for a look-up either: one that ends while the process exits
// leaves its answer unread. A look-up whose thread runs out of memory ends all the same, in ENOMEM.

#include <netdb.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"

namespace net::detail {

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// Addresses for a numeric host or a localhost name; none when a look-up is needed.
std::optional<std::vector<Address>> resolveLiteral(const std::string& host, int port);

// What looks a name up, as getaddrinfo does. For tests: a server that never answers, in a process that
// exits meanwhile. nullptr is getaddrinfo.
using HostLookup = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** list);
void setHostLookupForTesting(HostLookup lookup);

class ResolveJob {
 public:
  static std::shared_ptr<ResolveJob> start(const std::string& host, int port);
  ~ResolveJob();
  int notifyFd() const { return eventFd_; }
  bool isDone();
  // Once done: the addresses, or the error.
  std::vector<Address> addresses();
  base::ErrorPtr error();

  explicit ResolveJob(int eventFd);

 private:
  void run(std::string host, int port);
  int eventFd_;
  std::mutex mu_;
  bool done_ = false;
  bool outOfMemory_ = false;  // the look-up's thread could not keep its answer: error() is ENOMEM
  std::vector<Address> addresses_;
  base::ErrorPtr error_;
};

}  // namespace net::detail
