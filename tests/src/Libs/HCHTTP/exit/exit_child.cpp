// The program the exit tests time: it leaves work running that cannot end while the process exits,
// says "main returns" on its standard output and returns from main. The test measures from that line
// to the end of the process.
//
//   hchttp_exit_child image   a background task hands a decoded image to the main thread synchronously,
//                             as the image loaders do, and then stores it in a shared cache
//   hchttp_exit_child dns     a request waits for a name its server never answers

#include <unistd.h>

#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "platform/base/dispatch.h"
#include "platform/base/shared_instance.h"
#include "platform/base/url.h"
#include "platform/net/resolver.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

namespace {

struct ImageCache {
  std::string stored;
};
constinit base::SharedInstance<ImageCache> gCache;

void say(const char* line) {
  [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, line, std::strlen(line));
}

int loadImageAtTheEnd() {
  gCache.get();
  auto handing = std::make_shared<std::promise<void>>();
  auto handed = handing->get_future();
  base::dispatchGlobal([handing] {
    std::string image = "decoded image";
    handing->set_value();
    base::dispatchMainSync([&image] { image += " shown"; });
    gCache.get()->stored = image;
  });
  handed.wait();
  return 0;
}

// A name server that never answers: the look-up is held until the process ends.
std::promise<void>& asked() {
  static auto& p = *new std::promise<void>;
  return p;
}

int heldLookup(const char*, const char*, const addrinfo*, addrinfo**) {
  asked().set_value();
  for (;;) ::pause();
}

int holdTheLookUpAtTheEnd() {
  auto lookedUp = asked().get_future();
  net::detail::setHostLookupForTesting(heldLookup);
  auto request = HCHTTPRequest::requestWithURL(base::URL::parse("http://portal.held.example/login"));
  request->startAsynchronous();
  lookedUp.wait();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  int status = 2;
  if (scenario == "image") {
    status = loadImageAtTheEnd();
  } else if (scenario == "dns") {
    status = holdTheLookUpAtTheEnd();
  } else {
    say("usage: hchttp_exit_child image|dns\n");
    return status;
  }
  say("main returns\n");
  return status;
}
