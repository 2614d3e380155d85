#include "platform/net/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/base/shared_instance.h"
#include "platform/base/strings.h"
#include "platform/base/thread.h"
#include "platform/net/errors.h"

namespace net::detail {

std::optional<std::vector<Address>> resolveLiteral(const std::string& host, int port) {
  Address a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
  // "localhost" and every name under it are this machine's loopback, never looked up.
  constexpr std::string_view kUnderLocalhost = ".localhost";
  bool loopbackName =
      base::compareCaseInsensitive(host, "localhost") == 0 ||
      (host.size() > kUnderLocalhost.size() &&
       base::compareCaseInsensitive(host.substr(host.size() - kUnderLocalhost.size()), kUnderLocalhost) == 0);
  if (loopbackName || inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    if (loopbackName) inet_pton(AF_INET, "127.0.0.1", &v4->sin_addr);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    a.length = sizeof(sockaddr_in);
    return std::vector<Address>{a};
  }
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    a.length = sizeof(sockaddr_in6);
    return std::vector<Address>{a};
  }
  return std::nullopt;
}

ResolveJob::ResolveJob(int eventFd) : eventFd_(eventFd) {}

ResolveJob::~ResolveJob() {
  if (eventFd_ >= 0) ::close(eventFd_);
}

std::shared_ptr<ResolveJob> ResolveJob::start(const std::string& host, int port) {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  auto job = std::make_shared<ResolveJob>(fd);
  if (fd < 0) {
    job->done_ = true;
    job->error_ = posixError(errno);
    return job;
  }
  // A thread of its own, not a background worker: a look-up its server holds must not keep the exit
  // waiting for the workers' tasks. The thread owns a share of the job, the one thing it writes to.
  base::Thread::detachNew([job, host, port] { job->run(host, port); }, "net.resolver");
  return job;
}

namespace {
std::atomic<HostLookup> gLookup{nullptr};
}  // namespace

void setHostLookupForTesting(HostLookup lookup) {
  gLookup.store(lookup);
}

void ResolveJob::run(std::string host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
  addrinfo* answer = nullptr;
  std::string service = std::to_string(port);
  const HostLookup lookup = gLookup.load();
  int rc = (lookup ? lookup : ::getaddrinfo)(host.c_str(), service.c_str(), &hints, &answer);
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(rc == 0 ? answer : nullptr, ::freeaddrinfo);
  // The answer may come while the process exits, or never: from here on the thread touches the
  // process's state only when the exit has not begun.
  const base::detail::ExitHold hold;
  if (!hold) return;
  // Without the memory to keep the answer (or to say why there is none) the job still ends: it fails,
  // and the error is made where it is read.
  try {
    std::vector<Address> found;
    for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
      if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
      Address a;
      std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
      a.length = ai->ai_addrlen;
      found.push_back(a);
    }
    base::ErrorPtr error;
    if (rc != 0 || found.empty()) error = hostLookupError(rc == 0 ? EAI_NONAME : rc, host);
    std::lock_guard lock(mu_);
    done_ = true;
    error_ = std::move(error);
    if (!error_) addresses_ = std::move(found);
  } catch (const std::bad_alloc&) {
    std::lock_guard lock(mu_);
    done_ = true;
    outOfMemory_ = true;
  }
  uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(eventFd_, &one, sizeof one);
}

bool ResolveJob::isDone() {
  std::lock_guard lock(mu_);
  return done_;
}

std::vector<Address> ResolveJob::addresses() {
  std::lock_guard lock(mu_);
  return addresses_;
}

base::ErrorPtr ResolveJob::error() {
  std::lock_guard lock(mu_);
  if (outOfMemory_) return posixError(ENOMEM);
  return error_;
}

}  // namespace net::detail
