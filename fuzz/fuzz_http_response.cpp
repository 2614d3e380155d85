// The HTTP response parser on arbitrary bytes: status line, headers, 1xx, Content-Length, chunked
// framing and trailers. Nothing may crash, the decoded body can never be longer than the input, and
// the outcome must not depend on how the bytes were split between reads.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/net/response_parser.h"

using fuzz::check;

namespace {

struct Result {
  bool done, failed, header;
  net::ResponseParser::Failure failure;
  int status;
  std::string body;
  size_t used;
  bool keepAlive;
};

Result run(std::string_view wire, size_t piece, bool head, bool eof) {
  net::ResponseParser p(head);
  Result r{};
  size_t pos = 0;
  while (pos < wire.size() && !p.done() && !p.failed()) {
    size_t n = std::min(piece, wire.size() - pos);
    size_t used = p.feed(wire.substr(pos, n), r.body);
    check(used <= n);
    pos += used;
    if (used < n) break;
  }
  if (eof) p.finish();
  r.used = pos;
  r.done = p.done();
  r.failed = p.failed();
  r.failure = p.failure();
  r.header = p.headerComplete();
  r.status = r.header ? p.response()->statusCode() : 0;
  r.keepAlive = p.done() && p.keepAlive();
  if (r.header) {
    (void)p.response()->mergedHeaderFields();
    (void)p.response()->headerField("Content-Type");
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t flags = data[0];
  std::string_view wire(reinterpret_cast<const char*>(data + 1), size - 1);
  bool head = flags & 1;
  bool eof = flags & 2;
  size_t piece = 1 + (flags >> 2);
  Result whole = run(wire, wire.size() + 1, head, eof);
  Result split = run(wire, piece, head, eof);
  check(whole.body.size() <= wire.size());
  check(!(whole.done && whole.failed));
  check(whole.done == split.done && whole.failed == split.failed && whole.failure == split.failure);
  check(whole.header == split.header && whole.status == split.status);
  check(whole.body == split.body && whole.used == split.used && whole.keepAlive == split.keepAlive);
  if (whole.status) check(whole.status >= 100 && whole.status <= 999);
  return 0;
}
