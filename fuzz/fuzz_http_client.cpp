// The HTTP client above the response parser: a loopback server answers every connection with the
// input bytes (as a whole response, then closes), and a request of the client reads it, with the
// redirects, charsets, cookie intake and header map that follow from it. Nothing may crash or hang
// past the request's timeout, and what the request reports must be consistent.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "fuzz/check.h"
#include "platform/base/loopback_listener.h"
#include "platform/base/runloop.h"
#include "platform/base/url.h"
#include "platform/net/cookie_store.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

using fuzz::check;

namespace {

std::mutex gMutex;
std::string gReply;  // what every connection is answered with

void answer(int fd) {
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  std::string reply;
  {
    std::lock_guard lock(gMutex);
    reply = gReply;
  }
  for (size_t done = 0; done < reply.size();) {
    ssize_t n = ::send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

base::LoopbackListener& server() {
  static base::LoopbackListener* listener = [] {
    base::RunLoop::setMainThread();
    auto* l = new base::LoopbackListener();
    check(l->start(answer).hasValue());
    return l;
  }();
  return *listener;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  base::LoopbackListener& listener = server();
  {
    std::lock_guard lock(gMutex);
    gReply.assign(reinterpret_cast<const char*>(data), size);
  }
  auto url = base::URL::parse(listener.origin() + "/page?x=1");
  auto request = HCHTTPRequest::requestWithURL(url);
  request->setTimeOutSeconds(1);
  request->setNumberOfTimesToRetryOnTimeout(0);
  request->setUseCookiePersistence(true);
  request->setAllowCompressedResponse(true);
  request->startSynchronous();
  check(request->complete());
  if (!request->error()) {
    (void)request->responseString();
    (void)request->responseEncoding();
    (void)request->responseCookies();
    // The header map: every name it lists is found again, whatever its case.
    HCHeaderMap headers = request->responseHeaders();
    for (const auto& [name, value] : headers) check(headers.get(name).has_value());
  }
  net::CookieStore::shared().removeAll();
  return 0;
}
