/*
 * Drives ResponseParser with whole and split wires and checks body framing, header keeping and
 * failure kinds. The parse helper feeds bytes until the parser is done or failed, and can instead
 * take body bytes directly through directBodyBytes and bodyBytesRead. It calls finish() for end of
 * stream and gathers status, body, keep-alive and the unconsumed byte count into an Outcome. The
 * table-driven tests then compare that Outcome with the expected one.
 */
#include "platform/net/response_parser.h"

#include <gtest/gtest.h>

namespace net {
namespace {

using Failure = ResponseParser::Failure;

// Holds what one parse run produced; leftover counts the wire bytes the parser did not consume.
struct Outcome {
  bool done = false;
  Failure failure = Failure::None;
  int status = 0;
  std::string body;
  bool keepAlive = false;
  size_t leftover = 0;
};

// Feeds `wire` in pieces of `piece` bytes (0: all at once), then tells the parser about EOF when
// `eof`. With `direct`, the body bytes the parser allows are taken straight into the body, as a
// reader that bypasses feed() does.
Outcome parse(const std::string& wire, size_t piece, bool head = false, bool eof = true,
              bool direct = false) {
  ResponseParser p(head);
  Outcome o;
  size_t pos = 0;
  // The loop stops on done or failure, so bytes after a complete response stay unconsumed.
  while (pos < wire.size() && !p.done() && !p.failed()) {
    // Piece 0 means the rest of the wire in one call; otherwise each call offers at most piece
    // bytes, so a 10-byte wire in pieces of 3 goes 3, 3, 3, 1.
    size_t n = piece == 0 ? wire.size() - pos : std::min(piece, wire.size() - pos);
    // directBodyBytes says how many of the next n bytes may be taken raw as body; when it is zero,
    // the bytes go through feed instead.
    if (size_t bodyBytes = direct ? p.directBodyBytes(n) : 0) {
      o.body.append(wire, pos, bodyBytes);
      p.bodyBytesRead(bodyBytes);
      pos += bodyBytes;
      continue;
    }
    size_t used = p.feed(std::string_view(wire).substr(pos, n), o.body);
    pos += used;
    // If feed uses fewer bytes than offered, the response ended inside this piece and the rest is
    // leftover, as with the 5 bytes of EXTRA after hello.
    if (used < n) break;
  }
  o.leftover = wire.size() - pos;
  // finish() signals end of stream: a close-delimited body ends only here, and an unfinished
  // response becomes a failure.
  if (eof && !p.done() && !p.failed()) p.finish();
  o.done = p.done();
  o.failure = p.failure();
  // The status stays 0 unless the head was completed.
  if (p.headerComplete()) o.status = p.response()->statusCode();
  o.keepAlive = p.keepAlive();
  return o;
}

// eof selects whether finish() is called, and leftover is the expected count of unconsumed bytes.
struct Case {
  const char* name;
  std::string wire;
  bool head;
  bool eof;
  int status;
  std::string body;
  bool keepAlive;
  size_t leftover;
};

TEST(ResponseParser, FramesBodiesAndSkipsInterimReplies) {
  // Some rows worked through: chunk size A is hex for 10, matching 0123456789, and gzip listed
  // before chunked still frames by chunks and leaves the bytes as sent. Only the close-delimited
  // row needs eof, and it ends without keep-alive, while 304 and HEAD ignore Content-Length.
  const Case cases[] = {
      {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false, false, 200, "hello",
       true, 5},
      {"chunked with extensions and trailers",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n1 ; x\r\n!\r\n0\r\nX-T: "
       "1\r\n\r\n",
       false, false, 200, "hello!", true, 0},
      {"chunked upper-case hex",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", false,
       false, 200, "0123456789", true, 0},
      {"close-delimited", "HTTP/1.1 200 OK\r\n\r\nuntil the end", false, true, 200, "until the end", false,
       0},
      {"HEAD ignores Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", true, false, 200, "",
       true, 0},
      {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\n", false, false, 204, "", true, 0},
      {"304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", false, false, 304, "",
       true, 0},
      {"1xx replies skipped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\nHTTP/1.1 201 "
       "Created\r\nContent-Length: 2\r\n\r\nok",
       false, false, 201, "ok", true, 0},
      {"HTTP/1.0 closes by default", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", false, false, 200, "x",
       false, 0},
      {"HTTP/1.0 keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx",
       false, false, 200, "x", true, 0},
      {"Connection: close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx", false,
       false, 200, "x", false, 0},
      {"bare LF lines and no reason", "HTTP/1.1 200\nContent-Length: 2\n\nhi", false, false, 200, "hi", true,
       0},
      {"repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nhi", false, false, 200, "hi",
       true, 0},
      {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, false, 200, "", true, 0},
  };
  // Every case runs six ways, pieces 0, 1 and 3 each with and without direct body reads, and all
  // must agree. So splits inside lines, chunk sizes and CRLFs must change nothing.
  for (const auto& c : cases) {
    for (size_t piece : {size_t{0}, size_t{1}, size_t{3}})
      for (bool direct : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " piece " + std::to_string(piece) + (direct ? " direct" : ""));
        Outcome o = parse(c.wire, piece, c.head, c.eof, direct);
        EXPECT_TRUE(o.done);
        EXPECT_EQ(o.failure, Failure::None);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.body, c.body);
        EXPECT_EQ(o.keepAlive, c.keepAlive);
        EXPECT_EQ(o.leftover, c.leftover);
      }
  }
}

TEST(ResponseParser, BadInputFailsWithItsKind) {
  // A single 70000-byte header line must fail as TooLarge.
  const std::string big(70000, 'a');
  const struct {
    const char* name;
    std::string wire;
    Failure failure;
  } cases[] = {
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", Failure::Malformed},
      {"HTTP/2 status line", "HTTP/2 200 OK\r\n\r\n", Failure::Malformed},
      {"short code", "HTTP/1.1 20 OK\r\n\r\n", Failure::Malformed},
      {"letters in code", "HTTP/1.1 2x0 OK\r\n\r\n", Failure::Malformed},
      {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
       Failure::Malformed},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", Failure::Malformed},
      {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", Failure::Malformed},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", Failure::Malformed},
      {"chunk size overflow", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n",
       Failure::Malformed},
      {"chunk without CRLF", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n",
       Failure::Malformed},
      {"oversize header", "HTTP/1.1 200 OK\r\nX-Big: " + big + "\r\n\r\n", Failure::TooLarge},
      {"oversize head in many lines",
       "HTTP/1.1 200 OK\r\n" +
           [] {
             std::string s;
             // The 5000 lines run 15 to 18 bytes each and total 88,890 bytes, so the head grows
             // too large although no single line is long.
             for (int i = 0; i < 5000; ++i) s += "X-Header-" + std::to_string(i) + ": v\r\n";
             return s;
           }(),
       Failure::TooLarge},
      {"truncated length body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", Failure::Truncated},
      {"truncated chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
       Failure::Truncated},
      {"truncated head", "HTTP/1.1 200 OK\r\nContent-Le", Failure::Truncated},
      {"nothing at all", "", Failure::Truncated},
      {"switching protocols unasked", "HTTP/1.1 101 Switching Protocols\r\n\r\n", Failure::Malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With piece 0 and the default eof, finish() runs, so a wire that stops early, even an empty
    // one, fails as Truncated. For the overflow rows, 99999999999999999999 exceeds 2^64 − 1, and
    // 18 hex f's need 72 bits.
    Outcome o = parse(c.wire, 0);
    EXPECT_FALSE(o.done);
    EXPECT_EQ(o.failure, c.failure);
  }
}

TEST(ResponseParser, KeepsHeaderSpellingOrderAndBytes) {
  const std::string wire =
      "HTTP/1.1 302 Found\r\nSet-Cookie: a=1\r\nX-Folded: one\r\n  two\r\nset-cookie: b=2\r\n"
      "X-Latin1: caf\xe9\r\nLocation:   /next  \r\nContent-Length: 0\r\n\r\n";
  // Whole, and in pieces that split lines anywhere, the line ends included.
  for (size_t piece : {wire.size(), size_t{1}, size_t{7}}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    ResponseParser p;
    std::string body;
    for (size_t pos = 0; pos < wire.size(); pos += piece)
      EXPECT_EQ(p.feed(std::string_view(wire).substr(pos, piece), body), std::min(piece, wire.size() - pos));
    ASSERT_TRUE(p.done());
    auto r = p.response();
    EXPECT_EQ(r->statusLine(), "HTTP/1.1 302 Found");
    EXPECT_EQ(r->version(), "HTTP/1.1");
    // Field names match case-insensitively, and duplicates join with a comma and space in arrival
    // order.
    EXPECT_EQ(r->headerField("SET-COOKIE"), "a=1, b=2");
    // The continuation line folds into its field with a single space.
    EXPECT_EQ(r->headerField("x-folded"), "one two");
    EXPECT_EQ(r->headerField("X-Latin1"), "caf\xe9");
    // Spaces around the value are trimmed.
    EXPECT_EQ(r->headerField("location"), "/next");
    // All six fields are kept as sent, with their own spelling and order, duplicates included.
    ASSERT_EQ(r->allHeaderFields().size(), 6u);
    EXPECT_EQ(r->allHeaderFields()[0].first, "Set-Cookie");
    EXPECT_EQ(r->allHeaderFields()[2].first, "set-cookie");
    auto merged = r->mergedHeaderFields();
    // Merging folds the two cookie lines into one entry under the first spelling, leaving five
    // entries.
    ASSERT_EQ(merged.size(), 5u);
    EXPECT_EQ(merged[0], (HTTPMessage::Field{"Set-Cookie", "a=1, b=2"}));
  }
}

TEST(ResponseParser, TooManyInterimRepliesFail) {
  std::string wire;
  // Each interim reply is 25 bytes, so the wire is 2,500 bytes, far smaller than the heads that
  // fail the size test, yet it still fails as TooLarge.
  for (int i = 0; i < 100; ++i) wire += "HTTP/1.1 100 Continue\r\n\r\n";
  EXPECT_EQ(parse(wire, 0).failure, Failure::TooLarge);
}

}  // namespace
}  // namespace net
