// What arrives over the network or in an address another app opens: the fields of a query and the
// head of an HTTP reply, with a length it declares.

#include "platform/base/url.h"
#include "platform/net/response_parser.h"
#include "tests/all/outside_readers.h"

namespace {

// Fields of one letter each: the most fields a query of its size can hold.
std::string shortFields(size_t size) {
  std::string text;
  for (size_t i = 0; i < size / 2; ++i) text += "a&";
  return text;
}

// A response head of many short lines (past the parser's limit at the larger sizes).
std::string manyHeaderLines(size_t size) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  while (head.size() < size) head += "a: b\r\n";
  return head + "\r\n";
}

// A reply that declares a body of 64 GB and sends a few bytes of it.
std::string declaredGigabytes(size_t size) {
  return "HTTP/1.1 200 OK\r\nContent-Length: 68719476736\r\n\r\n" + std::string(size, 'x');
}

void parseResponse(const std::string& bytes) {
  net::ResponseParser parser;
  std::string body;
  (void)parser.feed(bytes, body);
}

const bool registered = outside_readers::add({
    {"URLQuery_ShortFields", 256 * 1024, shortFields,
     [](const std::string& bytes) { (void)base::fieldsOf(bytes); }},
    {"URLAddress_ShortFields", 256 * 1024,
     [](size_t size) { return "x:?" + shortFields(size / 2) + "#" + shortFields(size / 2); },
     [](const std::string& bytes) { (void)base::fieldsOfAddress(bytes); }},
    {"ResponseHead_ManyLines", 16 * 1024, manyHeaderLines, parseResponse},
    {"ResponseHead_DeclaredGigabytes", 64 * 1024, declaredGigabytes, parseResponse},
});

}  // namespace
