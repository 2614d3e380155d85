#pragma once
// net::ResponseParser: incremental parser of one HTTP/1.x response as it arrives on a connection.
//
// Feed it the bytes read from the socket; it builds the response head, skips interim (1xx) replies,
// and appends the body, de-chunked (extensions and trailers dropped) but otherwise untouched, to a
// caller's buffer. It decides the body's framing the usual way: none for HEAD, 204, 304;
// Transfer-Encoding chunked; Content-Length; otherwise up to the end of the connection.
//
// Bad input ends in failed() with an error kind, never a crash: a malformed status line, a
// conflicting or unreadable Content-Length, a bad chunk header, a head larger than the limit, too many
// interim replies. Memory is bounded by the limits (plus the body, which the caller drains). Not
// thread-safe; one parser per response.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/http_message.h"

namespace net {

class ResponseParser {
 public:
  struct Limits {
    size_t maxHeadBytes = 64 * 1024;  // status line and header lines of one reply (trailers too)
    size_t maxLineBytes = 16 * 1024;  // one line of the head
    int maxInterimReplies = 16;
  };
  enum class Failure { None, Malformed, TooLarge, Truncated };

  explicit ResponseParser(bool requestWasHEAD = false) : ResponseParser(requestWasHEAD, Limits{}) {}
  ResponseParser(bool requestWasHEAD, Limits limits);

  // Consumes bytes and appends body bytes to `body`. Returns how many bytes were used: all of them,
  // unless the response completed (the rest follows the response) or the parser failed.
  size_t feed(std::string_view data, std::string& body);
  // Inside a body framed by Content-Length or by the connection's end: how many of the next bytes
  // are body, at most `max`, so a caller may read them straight into its body buffer and report
  // them with bodyBytesRead() instead of feeding them; 0 anywhere else (those bytes go to feed()).
  size_t directBodyBytes(size_t max) const;
  // `n` body bytes (no more than directBodyBytes() answered) were placed in the body by the caller.
  void bodyBytesRead(size_t n);
  // The peer closed the connection: a body that runs to the end is complete; anything else
  // unfinished is truncated.
  void finish();

  bool headerComplete() const { return response_ != nullptr && response_->isHeaderComplete(); }
  bool done() const { return state_ == State::Done; }
  bool failed() const { return state_ == State::Failed; }
  Failure failure() const { return failure_; }
  // Any byte of a response has arrived.
  bool sawBytes() const { return sawBytes_; }
  // The final response head (complete once headerComplete()).
  std::shared_ptr<HTTPMessage> response() const { return response_; }
  // After done(): whether the connection may carry another request (framed body, HTTP/1.1 without
  // "Connection: close", or HTTP/1.0 with "Connection: keep-alive").
  bool keepAlive() const { return keepAlive_; }
  // Body bytes still expected when framed by Content-Length (for the caller's information).
  uint64_t remainingLength() const { return remaining_; }

 private:
  enum class State { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done, Failed };
  enum class Framing { None, Length, Chunked, UntilClose };

  bool takeLine(std::string_view& data, size_t& used, std::string_view& line);
  bool parseStatusLine(std::string_view s);
  bool parseHeaderLine(std::string_view line);
  void commitPending();
  void headEnded();
  bool parseChunkSize(std::string_view line);
  void fail(Failure f);

  const bool head_;
  const Limits limits_;
  State state_ = State::StatusLine;
  Failure failure_ = Failure::None;
  Framing framing_ = Framing::None;
  std::shared_ptr<HTTPMessage> response_;
  std::string line_;
  bool lineTaken_ = false;  // line_ holds a whole line already handed out
  bool pending_ = false;    // a header line waiting for possible continuation lines
  std::string pendingName_, pendingValue_;
  size_t headBytes_ = 0;
  int interim_ = 0;
  int blankLines_ = 0;
  uint64_t remaining_ = 0;
  bool keepAlive_ = false;
  bool sawBytes_ = false;
};

}  // namespace net
