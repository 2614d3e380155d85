#pragma once
// HCResponseHead: the head of the reply a request received: status code, status line, HTTP version,
// header fields, the cookies they set, the text encoding and the body's length.
//
// Threads. The request's thread writes it (reading a reply, answering from the cache, starting a run
// again); any thread reads it (the request's public accessors). Every member takes the head's own
// lock or is atomic, so a reader sees either the old head or the new one field by field.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/field_lock.h"
#include "platform/base/url.h"
#include "platform/net/cookie_store.h"
#include "platform/net/http_message.h"
#include "src/Libs/HCHTTP/transfer/HCHeaderMap.h"
#include "src/Libs/HCHTTP/transfer/HCStringEncoding.h"

class HCResponseHead {
 public:
  // Room for a usual reply's fields is taken here, on the thread that makes the request (and as a
  // rule lets go of it); the network thread writes a reply's fields into it. See HCRequestHeaders.
  HCResponseHead() { headers_.reserve(HCHeaderMap::kUsualFields); }

  // Takes a reply's head: the status code, status line and version, and its header fields (repeated
  // names joined). The cookies, the encoding and the length are taken by the steps below.
  void take(const net::HTTPMessage& message);
  // A run starting again: no header fields and no length (the status and the cookies stay until
  // the next reply replaces them).
  void clearForNewRun();

  int statusCode() const { return statusCode_.load(); }
  void setStatusCode(int status) { statusCode_ = status; }
  std::string statusMessage() const;
  std::string version() const;

  // Whether a reply's header fields were taken since the run started.
  bool hasHeaders() const;
  // The header fields (empty before a reply).
  HCHeaderMap headers() const;
  // One header field's value (none before a reply or without the field), without copying the rest.
  std::optional<std::string> header(std::string_view name) const;
  void setHeaders(HCHeaderMap headers);
  // Whether the reply's "Content-Encoding" names gzip.
  bool isCompressed() const;

  // The cookies the Set-Cookie lines of `fields` set for `url` become the reply's cookies; answers them.
  std::vector<net::Cookie> takeCookies(const std::vector<net::HTTPMessage::Field>& fields,
                                       const base::URL& url);
  std::vector<net::Cookie> cookies() const;

  // The encoding the header fields' "Content-Type" charset names, else `fallback`, becomes the
  // reply's encoding.
  void takeEncoding(HCStringEncoding fallback);
  HCStringEncoding encoding() const { return encoding_.load(); }

  // The body's length: the reply's "Content-Length", or the bytes read when it named none.
  uint64_t contentLength() const { return contentLength_.load(); }
  void setContentLength(uint64_t length) { contentLength_ = length; }

  // The MIME type of a "Content-Type" value (the text before its first ";", trimmed), and in
  // `encoding` the one its "charset" parameter names (the name in any case, the value quoted or not;
  // HCStringEncodingNone without one, or for an unknown name).
  static std::string mimeTypeAndEncoding(std::string_view contentType, HCStringEncoding* encoding);
  // Only the encoding of the above.
  static HCStringEncoding charsetEncoding(std::string_view contentType);

 private:
  mutable base::FieldLock mu_;
  std::atomic<int> statusCode_{0};
  std::string statusMessage_;         // under mu_
  std::string version_;               // under mu_
  HCHeaderMap headers_;               // under mu_
  bool hasHeaders_ = false;           // under mu_
  std::vector<net::Cookie> cookies_;  // under mu_
  std::atomic<HCStringEncoding> encoding_{HCStringEncodingNone};
  std::atomic<uint64_t> contentLength_{0};
};
