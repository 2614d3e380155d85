/*
 * Parses one HTTP/1.x response as a state machine that feed() drives through the status line,
 * header lines and the body framing that headEnded() chooses, stopping in Done or Failed. Every
 * head, chunk-size and trailer line goes through takeLine(), which gathers a line split across
 * pieces in line_ and applies the line and head limits. A header field waits in pendingName_ and
 * pendingValue_ until the next non-continuation line or the end of the head commits it, so folded
 * lines can be joined first. An interim 1xx reply is discarded and parsing restarts at a fresh
 * status line. directBodyBytes() and bodyBytesRead() let a caller move Length or UntilClose body
 * bytes itself while sharing remaining_ with feed().
 */
#include "platform/net/response_parser.h"

#include <algorithm>

#include "platform/base/ascii.h"

namespace net {
namespace {

// Strips only spaces and tabs from both ends; a CR or other byte stays. The result views the same
// bytes.
std::string_view trimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The last element of a comma-separated list.
std::string_view lastListElement(std::string_view list) {
  // For "gzip, chunked" the comma at 4 is found and "chunked" is returned; with no comma the whole
  // list is trimmed.
  size_t comma = list.rfind(',');
  return trimOWS(comma == std::string_view::npos ? list : list.substr(comma + 1));
}

}  // namespace

ResponseParser::ResponseParser(bool requestWasHEAD, Limits limits) : head_(requestWasHEAD), limits_(limits) {}

// Failed is a state that feed() and finish() stop at.
void ResponseParser::fail(Failure f) {
  state_ = State::Failed;
  failure_ = f;
}

// Takes one line (without its CR LF or bare LF) and points `line` at it: into `data` when the line
// came whole in this piece, else into line_, which gathered its start from earlier pieces and keeps
// it until the next call. False when more bytes are needed or the line grew past the limit (then
// the parser has failed).
bool ResponseParser::takeLine(std::string_view& data, size_t& used, std::string_view& line) {
  // A line handed out from line_ on the previous call had to stay valid until now; only here is
  // line_ cleared.
  if (lineTaken_) {
    line_.clear();
    lineTaken_ = false;
  }
  size_t nl = data.find('\n');
  // take includes the LF, so "abc\r\n" arriving whole takes 5 bytes.
  size_t take = nl == std::string_view::npos ? data.size() : nl + 1;
  bool inHead = state_ == State::StatusLine || state_ == State::Headers || state_ == State::Trailers;
  // The line limit allows two bytes for CR LF: with maxLineBytes 16384, 16384 bytes plus CR LF
  // pass and one more byte fails. Only status, header and trailer lines count toward maxHeadBytes;
  // chunk-size lines meet only the line limit.
  if (line_.size() + take > limits_.maxLineBytes + 2 ||
      (inHead && headBytes_ + take > limits_.maxHeadBytes)) {
    fail(Failure::TooLarge);
    return false;
  }
  if (inHead) headBytes_ += take;
  std::string_view piece = data.substr(0, take);
  data.remove_prefix(take);
  used += take;
  // No LF yet: the piece is kept and all of data is used, so the caller's loop ends and waits for
  // more.
  if (nl == std::string_view::npos) {
    line_.append(piece);
    return false;
  }
  // Only the LF is dropped here; the CR goes after joining, so a CR arriving in one piece and its
  // LF in the next is still removed.
  piece.remove_suffix(1);
  if (!line_.empty()) {
    line_.append(piece);
    piece = line_;
    lineTaken_ = true;
  }
  if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
  line = piece;
  return true;
}

// For UntilClose any amount is body; for Length it is capped, e.g. remaining_ 10 and max 4096
// gives 10.
size_t ResponseParser::directBodyBytes(size_t max) const {
  if (state_ != State::Body) return 0;
  if (framing_ == Framing::UntilClose) return max;
  return static_cast<size_t>(std::min<uint64_t>(remaining_, max));
}

// Does what the Body case of feed() does, without the copy. remaining_ is unsigned, so n is
// expected to stay within what directBodyBytes() answered.
void ResponseParser::bodyBytesRead(size_t n) {
  if (n == 0) return;
  sawBytes_ = true;
  if (framing_ == Framing::UntilClose) return;
  remaining_ -= n;
  if (remaining_ == 0) state_ = State::Done;
}

size_t ResponseParser::feed(std::string_view data, std::string& body) {
  size_t used = 0;
  if (!data.empty()) sawBytes_ = true;
  std::string_view line;
  // Each turn uses bytes, ends or fails; a takeLine() that returns false has used the rest of data
  // or failed, so the loop stops.
  while (!data.empty() && state_ != State::Done && state_ != State::Failed) {
    switch (state_) {
      case State::StatusLine:
        if (!takeLine(data, used, line)) break;
        if (line.empty()) {
          // Stray blank lines before a reply are tolerated, a few of them.
          if (++blankLines_ > 4) fail(Failure::Malformed);
          break;
        }
        if (!parseStatusLine(line)) fail(Failure::Malformed);
        break;
      case State::Headers:
        if (!takeLine(data, used, line)) break;
        if (line.empty()) {
          // headEnded() picks the framing and next state, or returns to StatusLine after a 1xx
          // reply.
          headEnded();
        } else if (!parseHeaderLine(line)) {
          fail(Failure::Malformed);
        }
        break;
      case State::Body: {
        // Such a body takes every byte; only finish() ends it.
        if (framing_ == Framing::UntilClose) {
          body.append(data);
          used += data.size();
          data = {};
          break;
        }
        // Only up to remaining_ is taken, so bytes after the body are left out of the returned
        // count: with remaining_ 3 and data "abcXYZ", "abc" is appended, used grows by 3, the
        // state becomes Done and "XYZ" is left.
        size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, data.size()));
        body.append(data.substr(0, n));
        data.remove_prefix(n);
        used += n;
        remaining_ -= n;
        if (remaining_ == 0) state_ = State::Done;
        break;
      }
      case State::ChunkSize:
        if (!takeLine(data, used, line)) break;
        if (!parseChunkSize(line)) fail(Failure::Malformed);
        break;
      case State::ChunkData: {
        size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, data.size()));
        body.append(data.substr(0, n));
        data.remove_prefix(n);
        used += n;
        remaining_ -= n;
        // The chunk's own CR LF must still follow before the next size line.
        if (remaining_ == 0) state_ = State::ChunkDataEnd;
        break;
      }
      case State::ChunkDataEnd:
        if (!takeLine(data, used, line)) break;
        if (!line.empty())
          fail(Failure::Malformed);
        else
          state_ = State::ChunkSize;
        break;
      case State::Trailers:
        if (!takeLine(data, used, line)) break;
        // Trailer fields are read and discarded; only the blank line ending them matters.
        if (line.empty()) state_ = State::Done;
        break;
      case State::Done:
      case State::Failed:
        break;
    }
  }
  return used;
}

// Only a body running to the connection's end can be ended by close; any other unfinished state,
// even before a head, becomes Truncated. After that the connection is not reused.
void ResponseParser::finish() {
  if (state_ == State::Done || state_ == State::Failed) return;
  if (state_ == State::Body && framing_ == Framing::UntilClose) {
    state_ = State::Done;
    keepAlive_ = false;
    return;
  }
  fail(Failure::Truncated);
}

// Fixed offsets: in "HTTP/1.1 200 OK" the version digits sit at 5 and 7, a space at 8, the code at
// 9 to 11. The message gets the whole line and its first eight bytes ("HTTP/1.1").
bool ResponseParser::parseStatusLine(std::string_view s) {
  // "HTTP/" DIGIT "." DIGIT SP 3DIGIT [ SP reason ]
  if (s.size() < 12 || s.substr(0, 5) != "HTTP/" || !isDigit(s[5]) || s[6] != '.' || !isDigit(s[7]) ||
      s[8] != ' ')
    return false;
  if (!isDigit(s[9]) || !isDigit(s[10]) || !isDigit(s[11])) return false;
  // A reason phrase must follow a space; "HTTP/1.1 2000" fails here.
  if (s.size() > 12 && s[12] != ' ') return false;
  if (s[5] != '1') return false;  // only HTTP/1.x is spoken here
  int code = (s[9] - '0') * 100 + (s[10] - '0') * 10 + (s[11] - '0');
  // "099" is refused; any three digits from 100 up are accepted.
  if (code < 100) return false;
  response_ =
      std::make_shared<HTTPMessage>(HTTPMessage::response(code, std::string(s), std::string(s.substr(0, 8))));
  response_->setHeaderComplete(false);
  state_ = State::Headers;
  return true;
}

bool ResponseParser::parseHeaderLine(std::string_view line) {
  // feed() passes only non-empty lines here. A continuation line with no field before it fails the
  // response.
  if (line[0] == ' ' || line[0] == '\t') {
    // An obsolete folded continuation: joined to the previous value with a space.
    if (!pending_) return false;
    std::string_view more = trimOWS(line);
    if (!more.empty()) {
      pendingValue_.push_back(' ');
      pendingValue_.append(more);
    }
    return true;
  }
  // Committing before anything else keeps fields in arrival order.
  commitPending();
  size_t colon = line.find(':');
  // Lines that are no header field at all are ignored, as common clients do.
  if (colon == std::string_view::npos) return true;
  std::string_view name = line.substr(0, colon);
  // A line with a colon but a name that is no token is dropped too; pending_ stays false, so a
  // folded line right after it fails.
  if (!HTTPMessage::isToken(name)) return true;
  pending_ = true;
  pendingName_.assign(name);
  pendingValue_.assign(trimOWS(line.substr(colon + 1)));
  return true;
}

void ResponseParser::commitPending() {
  if (!pending_) return;
  pending_ = false;
  // Values are kept as bytes; only the bytes that could never be sent back are blanked.
  std::replace(pendingValue_.begin(), pendingValue_.end(), '\0', ' ');
  std::replace(pendingValue_.begin(), pendingValue_.end(), '\r', ' ');
  response_->addHeaderField(pendingName_, pendingValue_);
}

void ResponseParser::headEnded() {
  commitPending();
  int code = response_->statusCode();
  // For 1xx, 101 fails; others are counted and dropped, and the head-byte and blank-line budgets
  // restart. With maxInterimReplies 16 the 17th interim reply fails.
  if (code < 200) {
    if (code == 101) return fail(Failure::Malformed);  // no upgrade was asked for
    if (++interim_ > limits_.maxInterimReplies) return fail(Failure::TooLarge);
    response_.reset();
    headBytes_ = 0;
    blankLines_ = 0;
    state_ = State::StatusLine;
    return;
  }
  auto connection = response_->headerField("Connection");
  bool http10 = response_->version() == kHTTPVersion1_0;
  // HTTP/1.0 closes unless "keep-alive" is listed; otherwise the connection stays open unless
  // "close" is listed.
  keepAlive_ = http10 ? (connection && HTTPMessage::listHasToken(*connection, "keep-alive"))
                      : !(connection && HTTPMessage::listHasToken(*connection, "close"));
  auto te = response_->headerField("Transfer-Encoding");
  auto cl = response_->headerField("Content-Length");
  // HEAD, 204 and 304 carry no body whatever their headers say; Transfer-Encoding takes precedence
  // over Content-Length.
  if (head_ || code == 204 || code == 304) {
    framing_ = Framing::None;
  } else if (te) {
    // Only a last coding of "chunked", in any case, gives chunked framing; "chunked, gzip" is read
    // until close.
    if (base::equalsIgnoringASCIICase(lastListElement(*te), "chunked")) {
      framing_ = Framing::Chunked;
    } else {
      framing_ = Framing::UntilClose;
    }
    if (cl) keepAlive_ = false;  // both framings given: never trust the connection afterwards
  } else if (cl) {
    // "5" or "5, 5" (repeats must agree); anything else is unreadable.
    std::string_view list(*cl);
    bool have = false;
    uint64_t length = 0;
    while (true) {
      size_t comma = list.find(',');
      std::string_view item = trimOWS(list.substr(0, comma));
      // At most 18 digits keeps v below 10^18, inside uint64_t. "5, 5" gives 5; "5, 6", "5,", ""
      // and "+5" fail.
      if (item.empty() || item.size() > 18) return fail(Failure::Malformed);
      uint64_t v = 0;
      for (char c : item) {
        if (!isDigit(c)) return fail(Failure::Malformed);
        v = v * 10 + static_cast<uint64_t>(c - '0');
      }
      if (have && v != length) return fail(Failure::Malformed);
      have = true;
      length = v;
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    // A zero length completes the response right after the head.
    framing_ = length == 0 ? Framing::None : Framing::Length;
    remaining_ = length;
  } else {
    framing_ = Framing::UntilClose;
  }
  if (framing_ == Framing::UntilClose) keepAlive_ = false;
  response_->setHeaderComplete(true);
  switch (framing_) {
    case Framing::None:
      state_ = State::Done;
      break;
    case Framing::Length:
    case Framing::UntilClose:
      state_ = State::Body;
      break;
    case Framing::Chunked:
      state_ = State::ChunkSize;
      break;
  }
  headBytes_ = 0;  // trailers get a budget of their own
}

// Hex digits are read up to the first other byte; what remains must be empty or a ";" extension,
// which is ignored. "1a;x=y" gives 26. At most 15 digits are taken, keeping size below 16^15.
bool ResponseParser::parseChunkSize(std::string_view line) {
  std::string_view s = trimOWS(line);
  size_t i = 0;
  uint64_t size = 0;
  while (i < s.size()) {
    char c = s[i];
    int d = isDigit(c)               ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) break;
    if (i >= 15) return false;  // no chunk is that large; also keeps the sum from overflowing
    size = size * 16 + static_cast<uint64_t>(d);
    ++i;
  }
  if (i == 0) return false;
  std::string_view rest = trimOWS(s.substr(i));
  if (!rest.empty() && rest[0] != ';') return false;
  // A zero size is the last chunk; trailers follow.
  if (size == 0) {
    state_ = State::Trailers;
  } else {
    remaining_ = size;
    state_ = State::ChunkData;
  }
  return true;
}

}  // namespace net
