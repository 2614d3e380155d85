// The hotspot world's readers of what a client sends: a request read from the bytes received so far
// (head, headers, body, within the server's bounds) and the form and query texts of its body and
// target. Nothing may crash; a request read consumes no more than it was given, within the bounds;
// more bytes never turn a refused request into an accepted one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using State = hotspot::RequestRead::State;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  hotspot::HttpRequest request;
  hotspot::RequestRead read = hotspot::readRequest(bytes, &request);
  switch (read.state) {
    case State::Done:
      check(read.consumed <= size && !request.method.empty() && request.target[0] == '/');
      check(request.headers.size() <= hotspot::HttpServer::kMaxHeaderCount);
      check(request.body.size() <= hotspot::HttpServer::kMaxBodyBytes);
      (void)hotspot::parseForm(request.query);
      (void)hotspot::parseForm(request.body);
      (void)hotspot::parsePlain(request.body);
      break;
    case State::Refused:
      check(read.status == 400 || read.status == 413 || read.status == 501);
      break;
    case State::NeedMore:
      check(size <= hotspot::HttpServer::kMaxHeadBytes + 4 + hotspot::HttpServer::kMaxBodyBytes);
      break;
  }
  // More bytes never turn a refused request into an accepted one.
  if (read.state == State::Refused) {
    hotspot::HttpRequest longer;
    check(hotspot::readRequest(std::string(bytes) + "\r\n\r\n", &longer).state == State::Refused);
  }
  auto fields = hotspot::parseForm(bytes);
  for (const auto& [name, value] : fields) (void)hotspot::field(fields, name);
  return 0;
}
