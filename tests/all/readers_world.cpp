// What the hotspot world reads from the app: form and multipart bodies and request heads; and the
// HTTP client's body held in memory under a length its reply declares.

#include "src/Libs/HCHTTP/transfer/HCResponseBodySink.h"
#include "tests/all/outside_readers.h"
#include "tools/hotspot/form.h"
#include "tools/hotspot/http_server.h"
#include "tools/hotspot/multipart.h"

namespace {

// Fields of one letter each: the most fields a form of its size can hold (the largest size read is the
// world's bound on a request body, 1 MB).
std::string shortFields(size_t size) {
  std::string text;
  for (size_t i = 0; i < size / 2; ++i) text += "a&";
  return text;
}

// About as many parts as a body may hold (kMaxMultipartParts), each a 64th of it.
std::string shortParts(size_t size) {
  std::string body;
  const std::string part = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n";
  while (body.size() + part.size() + 2 < size) body += part + std::string(size / 64, 'p') + "\r\n";
  return body + "--b--\r\n";
}

// A request head of many short lines to the world, declaring a body of gigabytes.
std::string worldRequest(size_t size) {
  std::string head = "POST /a HTTP/1.1\r\nContent-Length: 68719476736\r\n";
  while (head.size() < size) head += "a: b\r\n";
  return head + "\r\n";
}

const bool registered = outside_readers::add({
    {"WorldForm_ShortFields", 256 * 1024, shortFields,
     [](const std::string& bytes) { (void)hotspot::parseForm(bytes); }},
    {"WorldMultipart_ShortParts", 256 * 1024, shortParts,
     [](const std::string& bytes) { (void)hotspot::parseMultipart(bytes, "b"); }},
    {"WorldRequestHead_ManyLines", 16 * 1024, worldRequest,
     [](const std::string& bytes) {
       hotspot::HttpRequest request;
       (void)hotspot::readRequest(bytes, &request);
     }},
    {"ResponseBody_DeclaredGigabytes", 64 * 1024, [](size_t size) { return std::string(size, 'x'); },
     [](const std::string& bytes) {
       HCResponseBodySink sink;
       sink.appendData(std::string_view(bytes), uint64_t{64} << 30);
     }},
});

}  // namespace
