// What arrives over the network or in an address another app opens: the fields of a query, the head
// of an HTTP reply with a length it declares (parsed, and read end to end by the HTTP client), the
// cookies a reply sets, and the reply heads the download cache stores and reads back from its files.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/url.h"
#include "platform/net/cookie_store.h"
#include "platform/net/http_message.h"
#include "platform/net/pac.h"
#include "platform/net/response_parser.h"
#include "src/Libs/HCHTTP/cache/HCDownloadCache.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/transfer/HCDataCompressor.h"
#include "src/Libs/HCHTTP/transfer/HCHTTPRequestErrors.h"
#include "tests/all/crafted_lists.h"
#include "tests/all/outside_readers.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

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

// A reply head setting many cookies of short names and values, one line each.
std::string manyCookies(size_t size) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  for (size_t i = 0; head.size() < size; ++i) head += "Set-Cookie: c" + std::to_string(i) + "=v\r\n";
  return head + "\r\n";
}

// Cookies taken from a reply into a store, then read back for the reply's address.
void readCookies(const std::string& bytes) {
  net::ResponseParser parser;
  std::string body;
  (void)parser.feed(bytes, body);
  if (!parser.response()) return;
  const auto url = base::URL::parse("http://portal.example/a/b");
  net::CookieStore store;
  store.setCookies(
      net::CookieStore::cookiesWithResponseHeaderFields(parser.response()->allHeaderFields(), *url));
  (void)store.cookiesForURL(*url);
}

// A stored reply head naming one header whose value is a long list of one data item.
std::string storedHeadOfOneList(size_t size) {
  using namespace outside_readers;
  return binaryList({collectionObject(0xD, 1, {1, 2}), asciiObject("X-List"), repeatingArray(size, 3),
                     dataObject(std::string(4096, 'd'))});
}

// A stored reply head of many short headers, as the cache writes it (XML).
std::string storedHeadOfManyHeaders(size_t size) {
  std::string xml = "<plist><dict>";
  for (size_t i = 0; xml.size() < size; ++i) xml += "<key>h" + std::to_string(i) + "</key><string/>";
  return xml + "</dict></plist>";
}

// The download cache reads a head it stored for an address back from its file.
outside_readers::Reader::Read readStoredHead(const std::string& bytes) {
  auto dir = std::make_shared<testsupport::TempDir>("lw-readers");
  auto cache = std::make_shared<HCDownloadCache>();
  cache->setStoragePath(*dir / "cache");
  const auto url = base::URL::parse("http://portal.example/page");
  const auto key = HCDownloadCache::keyForURL(*url);
  if (!key) std::abort();
  const std::string path = *dir / ("cache/PermanentStore/" + *key + ".cachedheaders");
  if (!base::files::writeAtomically(path, bytes)) std::abort();
  if (!cache->pathToCachedResponseHeadersForURL(*url)) std::abort();  // the file is where it is looked for
  return [dir, cache, url] { (void)cache->cachedResponseHeadersForURL(*url); };
}

// A loopback server that answers one request with `reply` and closes, and a request to it (10 s
// time-out) made ready to start.
std::pair<std::shared_ptr<testsupport::HttpTestServer>, std::shared_ptr<HCHTTPRequest>> serverAndRequest(
    const std::string& reply) {
  auto server = std::make_shared<testsupport::HttpTestServer>();
  using Step = testsupport::HttpTestServer::Step;
  server->addConnectionScript({Step::readRequest(), Step::send(reply), Step::close()});
  auto request = HCHTTPRequest::requestWithURL(base::URL::parse(server->url("/")));
  request->setTimeOutSeconds(10);
  return {std::move(server), std::move(request)};
}

// The HTTP client reads a reply from a loopback server into memory: its head declares 64 GB, and the
// server sends the bytes it was handed and closes. The reply ends the request long before its time-out,
// even when the client has no memory for it.
outside_readers::Reader::Read fetchDeclaredGigabytes(const std::string& bytes) {
  auto [server, request] = serverAndRequest(bytes);
  return [server = server, request = request] {
    request->startSynchronous();
    if (!request->complete()) std::abort();
    if (request->error() && request->error()->code() == HCRequestTimedOutErrorType) std::abort();
  };
}

// A reply of an honest length whose body is `size` bytes that do not compress (a gzip reply's body
// says so, and is then the bytes deflated from them).
std::string honestReply(size_t size, bool gzip) {
  std::string body(size, '\0');
  uint32_t seed = 7;
  for (char& c : body) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  if (gzip) {
    base::ErrorPtr error;
    auto deflated = HCDataCompressor::compressData(body, &error);
    if (!deflated) std::abort();
    body = std::move(*deflated);
  }
  return base::format("HTTP/1.1 200 OK\r\n%@Content-Length: %zu\r\n\r\n",
                      gzip ? "Content-Encoding: gzip\r\n" : "", body.size()) +
         body;
}

// The HTTP client reads a reply of an honest length into memory. It ends with the whole body or with
// an error, whatever memory it finds: never a request told done with a part of its body. The body is
// looked at when the read is dropped, with all the memory there is.
outside_readers::Reader::Read fetchHonestReply(const std::string& bytes) {
  struct WholeOrError {
    std::shared_ptr<HCHTTPRequest> request;
    const std::string& reply;
    WholeOrError(std::shared_ptr<HCHTTPRequest> r, const std::string& bytes)
        : request(std::move(r)), reply(bytes) {}
    WholeOrError(const WholeOrError&) = delete;
    WholeOrError& operator=(const WholeOrError&) = delete;
    ~WholeOrError() {
      if (!request->complete()) std::abort();
      if (request->error()) {
        if (request->error()->code() == HCRequestTimedOutErrorType) std::abort();
        return;
      }
      const size_t head = reply.find("\r\n\r\n") + 4;
      if (request->responseStatusCode() != 200 || request->rawResponseData() != reply.substr(head)) {
        std::fprintf(stderr, "a body of %zu bytes of the %zu sent told done\n",
                     request->rawResponseData().size(), reply.size() - head);
        std::abort();
      }
    }
  };
  auto [server, request] = serverAndRequest(bytes);
  auto ending = std::make_shared<WholeOrError>(request, bytes);
  return [server = server, ending] { ending->request->startSynchronous(); };
}

const bool registered = outside_readers::add({
    {"URLQuery_ShortFields", 256 * 1024, shortFields,
     [](const std::string& bytes) { (void)base::fieldsOf(bytes); }},
    {"URLAddress_ShortFields", 256 * 1024,
     [](size_t size) { return "x:?" + shortFields(size / 2) + "#" + shortFields(size / 2); },
     [](const std::string& bytes) { (void)base::fieldsOfAddress(bytes); }},
    {"ResponseHead_ManyLines", 16 * 1024, manyHeaderLines, parseResponse},
    {"ResponseHead_DeclaredGigabytes", 64 * 1024, declaredGigabytes, parseResponse},
    {"HTTPClient_DeclaredGigabytesEndToEnd", 16 * 1024, declaredGigabytes, fetchDeclaredGigabytes},
    {"HTTPClient_HonestLengthWholeOrError", 1024 * 1024, [](size_t size) { return honestReply(size, false); },
     fetchHonestReply},
    {"HTTPClient_HonestLengthGzipWholeOrError", 1024 * 1024,
     [](size_t size) { return honestReply(size, true); }, fetchHonestReply},
    {"Cookies_ManySetInOneHead", 8 * 1024, manyCookies, readCookies},
    // A proxy script's answer (the script itself runs in a helper process of its own, within a time
    // budget): short entries by the thousand, up to the size an answer may have.
    {"PACAnswer_ShortEntries", 4 * 1024,
     [](size_t size) {
       std::string answer;
       while (answer.size() + 7 <= size) answer += "DIRECT;";
       return answer;
     },
     [](const std::string& bytes) { (void)net::parsePACAnswer(bytes); }},
    {"DownloadCache_StoredHeadOfOneList", 16 * 1024, storedHeadOfOneList, readStoredHead},
    {"DownloadCache_StoredHeadOfManyHeaders", 64 * 1024, storedHeadOfManyHeaders, readStoredHead},
});

}  // namespace
