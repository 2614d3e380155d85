#pragma once
// net::ReadStream: one HTTP/1.1 request/response exchange over a real socket, read like the phone's
// HTTP read stream.
//
// Life: create() with the request message (copied; the caller may reuse its message for a retry or a
// redirect) and optionally a body stream; set properties; setClient(); scheduleInRunLoop(); open();
// then react to the client events; read() the body; close(). The transport never follows redirects,
// adds cookies or answers authentication challenges; it accepts only http and https URLs.
//
// What goes on the wire: the request line (origin form; absolute form through an HTTP proxy), a Host
// header unless the message has one, a User-Agent unless the message has one (defaultUserAgent()),
// the message's headers in order, Content-Length for a body in the message, and chunked framing for
// a body stream whose length the message does not give.
//
// Threads and events. A stream is used from one thread: the thread whose run loop it is scheduled on
// (open(), close(), read(), the properties and the client callback all happen there). It does all its
// work — name look-up results, connecting, TLS, writing, reading — from run-loop callbacks of that
// loop in the scheduled modes, so while it is not scheduled nothing happens on its socket and no event
// is delivered (events that became due wait until it is scheduled again). The events:
//   kStreamEventHasBytesAvailable  body bytes can be read; not repeated until read() was called
//   kStreamEventErrorOccurred      error() holds the failure; the last event, after the body bytes
//                                  that arrived before the failure were read
//   kStreamEventEndEncountered     the whole body has been read; the last event
//   kStreamEventBodyBytesSent      request body bytes were written since the last such event
//                                  (requestBytesWritten() has the count); none after an error
// The response head is available (responseHeader()) by the first bytes-available or end event. The
// body is de-chunked but not decoded (a gzip body stays gzip). Interim 1xx replies are skipped;
// HEAD, 204 and 304 replies have no body. After close() or once the stream is destroyed the client is
// never called again.
//
// Persistent connections. With a persistent-connection id set, a connection that carried a complete
// keep-alive exchange is parked idle at the end of the response, keyed by (scheme, host, port, id,
// proxy). A later stream with the same key adopts it at open() (if the peer has not closed it in the
// meantime; a dead one is replaced by a fresh connection silently). While parked, the connection's
// socket stays watched on the loop of the stream that parked it (an idle source, see
// base::FdSource::setIdle): the next stream on that loop in the same modes takes the watch over, and
// an idle socket that turns readable (the peer closed it or sent something unasked) is closed at
// once. Closing the stream that parked
// the connection closes it only while it is still parked, so a stream opened for the next request
// before the old one is closed keeps its socket. A reused connection that fails before any byte of
// the reply arrives reports POSIX 32 (broken pipe) or kNetworkErrorDomain -1005 (connection lost),
// so the caller can retry once on a new connection. Without an id every stream has a connection of
// its own, closed when the response ends.
//
// TLS (https): OpenSSL with SNI and host-name verification, trusting the system CA store plus an
// extra CA file (per stream, or the process-wide default); setValidatesCertificateChain(false)
// accepts any certificate. The process-wide default is the one set by setDefaultExtraCAFile, else the
// file the setting kTLSExtraCAFileSetting names (a deployment that runs its own CA, as the loopback
// hotspot world does). Errors: see errors.h.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/runloop.h"
#include "platform/net/body_stream.h"
#include "platform/net/http_message.h"

namespace net {

// The setting naming a PEM file of CA certificates the process trusts besides the system store.
inline constexpr const char* kTLSExtraCAFileSetting = "tls_extra_ca_file";

// The numbers the phone uses for the stream events.
enum StreamEvent : unsigned {
  kStreamEventNone = 0,
  kStreamEventOpenCompleted = 1,
  kStreamEventHasBytesAvailable = 2,
  kStreamEventCanAcceptBytes = 4,
  kStreamEventErrorOccurred = 8,
  kStreamEventEndEncountered = 16,
  // Not the phone's: request body bytes went out to the socket (see below).
  kStreamEventBodyBytesSent = 32,
};

enum class StreamStatus {
  NotOpen = 0,
  Opening = 1,
  Open = 2,
  Reading = 3,
  Writing = 4,
  AtEnd = 5,
  Closed = 6,
  Error = 7
};

// A client identity for TLS: a PEM certificate (or chain) file and the PEM file of its private key.
struct ClientIdentity {
  std::string certificateFile;
  std::string privateKeyFile;
  bool operator==(const ClientIdentity&) const = default;
};

struct ProxySettings {
  enum class Type { None, HTTP, SOCKS };
  Type type = Type::None;
  std::string host;
  int port = 0;
};

namespace detail {
class Connection;
class ResolveJob;
struct PoolKey;
struct SocketRoute;
struct TLSOptions;
}  // namespace detail
class ResponseParser;

class ReadStream : public std::enable_shared_from_this<ReadStream> {
 public:
  using Client = std::function<void(ReadStream& stream, StreamEvent event)>;

  // None when the message is not a request or has no URL.
  static std::shared_ptr<ReadStream> create(const HTTPMessage& request,
                                            std::shared_ptr<BodyStream> body = nullptr);
  ~ReadStream();
  ReadStream(const ReadStream&) = delete;
  ReadStream& operator=(const ReadStream&) = delete;

  // ---- Properties (set before open()) ----
  // The persistent-connection id (the client's "HCStreamID"); none: a connection of its own.
  void setPersistentConnectionID(std::optional<long> id) { persistentID_ = id; }
  std::optional<long> persistentConnectionID() const { return persistentID_; }
  // false accepts any server certificate (and any name). Default true.
  void setValidatesCertificateChain(bool validates) { validateChain_ = validates; }
  bool validatesCertificateChain() const { return validateChain_; }
  // A PEM file of CA certificates trusted besides the system store; empty: the process default.
  void setExtraCAFile(std::string path) { extraCAFile_ = std::move(path); }
  // The name sent as SNI and checked against the certificate; empty (default): the URL's host.
  void setPeerName(std::string name) { peerName_ = std::move(name); }
  // The identity shown to a server that asks for a client certificate, and further PEM certificate
  // files sent after it in the chain. None (default): no certificate is shown.
  void setClientIdentity(std::optional<ClientIdentity> identity, std::vector<std::string> chainFiles = {}) {
    clientIdentity_ = std::move(identity);
    clientChainFiles_ = std::move(chainFiles);
  }
  // Proxy. HTTP: plain http goes to the proxy in absolute form, https through a CONNECT tunnel (the
  // message's "Proxy-Authorization" goes with the CONNECT, not inside the tunnel; a 407 answer to the
  // CONNECT is the stream's response). SOCKS: SOCKS 5 (RFC 1928) with no log-in or a user name and
  // password (RFC 1929); the proxy resolves the host. A refusal fails with kHTTPProxyConnectionFailure.
  void setProxy(ProxySettings proxy) { proxy_ = std::move(proxy); }
  // SOCKS 5 only: the user name and password offered to the proxy (empty user: no log-in offered).
  void setSOCKSLogIn(std::string username, std::string password) {
    socksUser_ = std::move(username);
    socksPassword_ = std::move(password);
  }
  const ProxySettings& proxy() const { return proxy_; }

  // Process-wide defaults. Any thread; affect streams opened afterwards. The extra CA file set here
  // wins over the setting; setting it empty falls back to the setting again.
  static void setDefaultExtraCAFile(std::string path);
  static std::string defaultExtraCAFile();
  static void setDefaultUserAgent(std::string userAgent);
  static std::string defaultUserAgent();

  // ---- Client and scheduling ----
  // Registers the callback for the events in `events` (a mask of StreamEvent); an empty callback
  // removes the client. Returns true.
  bool setClient(unsigned events, Client client);
  // Schedules the stream on `loop` in `mode` (several modes of one loop may be added). A stream is on
  // at most one loop: scheduling on another loop while scheduled is ignored (returns false).
  bool scheduleInRunLoop(const std::shared_ptr<base::RunLoop>& loop, const std::string& mode);
  void unscheduleFromRunLoop(const std::shared_ptr<base::RunLoop>& loop, const std::string& mode);
  bool isScheduled() const { return loop_ != nullptr && !modes_.empty(); }

  // ---- Use ----
  // Starts the exchange. False only when the stream was opened or closed before; every other failure
  // (bad URL, refused connection, ...) arrives as the error event.
  bool open();
  // Ends the exchange; no event follows. Safe to call more than once and from the client callback.
  void close();

  // Copies up to `max` body bytes. Returns the count, 0 when none are buffered (at the end, or before
  // more arrive), -1 when not open, or once the stream failed and the bytes that arrived before
  // the failure were read.
  long read(char* buffer, size_t max);
  // The same, into `out` (its contents are replaced). When every buffered byte fits, the stream's
  // own buffer is handed over instead of copied and `out`'s old buffer is kept for the bytes to come,
  // so a caller that passes the same few strings back and forth moves a body without copying or
  // allocating.
  long read(std::string& out, size_t max);
  bool hasBytesAvailable() const { return unread() > 0; }
  StreamStatus status() const;
  base::ErrorPtr error() const { return error_; }
  // The final response's head once it has fully arrived; null before.
  ResponsePtr responseHeader() const { return response_; }
  // Request body bytes written to the socket so far (framing not counted).
  uint64_t requestBytesWritten() const { return bodyBytesWritten_.load(); }
  // Whether the exchange went over a connection adopted from the pool.
  bool connectionWasReused() const { return reused_; }
  // Whether a byte of the reply (an interim one included) arrived on this exchange.
  bool replyStarted() const;
  const HTTPMessage& request() const { return request_; }

  ReadStream(const HTTPMessage& request, std::shared_ptr<BodyStream> body);

 private:
  enum class Phase {
    Idle,
    Resolving,
    Connecting,
    Tunneling,
    Socks,
    Handshaking,
    Exchanging,
    Finished,
    Failed,
    Closed
  };

  size_t unread() const { return inEnd_ - inPos_; }
  bool readable() const;
  void consumed(size_t n);
  void pump();
  void kick();
  bool step();
  void deliver();
  void updateWatch();
  void releaseSource();
  // Takes over the loop source a parked connection kept, when it is on this stream's loop in the same
  // modes; otherwise takes it off its loop.
  void adoptIdleWatch();
  // Hands the socket's source to the connection about to be parked.
  void leaveWatchWithConnection();
  void fail(base::ErrorPtr error);

  bool startConnect();
  bool connected();
  bool startTLSOrRequest();
  bool prepareRequest();
  bool stepTunnel();
  bool stepSocks();
  bool stepExchange();
  bool writeOut(bool& progressed);
  bool refillBody();
  bool readIn(bool& progressed);
  void finishResponse();
  base::ErrorPtr connectionLost(int sysErrno, bool onWrite) const;
  std::string requestTarget() const;
  // The TLS settings of this stream (https only).
  detail::TLSOptions tlsOptions() const;
  // The pool key of this stream's connection, made once: the properties it is made of are set
  // before open().
  const detail::PoolKey& poolKey();

  HTTPMessage request_;
  std::shared_ptr<BodyStream> bodyStream_;

  // Properties.
  std::optional<long> persistentID_;
  bool validateChain_ = true;
  std::string extraCAFile_;
  std::string peerName_;
  std::optional<ClientIdentity> clientIdentity_;
  std::vector<std::string> clientChainFiles_;
  ProxySettings proxy_;
  std::string socksUser_, socksPassword_;

  // Target.
  std::string scheme_, host_;
  int port_ = 0;
  bool https_ = false;

  // Client and scheduling.
  unsigned clientEvents_ = 0;
  Client client_;
  std::shared_ptr<base::RunLoop> loop_;
  std::set<std::string> modes_;
  std::shared_ptr<base::FdSource> source_;
  // Where source_'s events go when it watches the connection's socket (it may outlive this stream,
  // parked with the connection); none when it watches the name look-up.
  std::shared_ptr<detail::SocketRoute> route_;
  bool kickPending_ = false;

  // Exchange.
  Phase phase_ = Phase::Idle;
  std::shared_ptr<detail::ResolveJob> resolve_;
  std::vector<char> addresses_;  // packed detail::Address values
  size_t addressIndex_ = 0;
  int connectErrno_ = 0;
  std::shared_ptr<detail::Connection> conn_;
  bool reused_ = false;
  std::unique_ptr<ResponseParser> tunnelParser_;
  int socksState_ = 0;  // 0 greeting sent, 1 log-in sent, 2 connect sent
  std::string socksIn_;
  std::unique_ptr<ResponseParser> parser_;
  std::string out_;
  size_t outPos_ = 0, outBodyFrom_ = 0, outBodyTo_ = 0;
  bool bodyOpen_ = false, bodyDone_ = true, chunkedUpload_ = false, sendFailed_ = false;
  // A streamed body: the length its message declares (none: chunked, or the caller's own framing)
  // and the bytes taken from the stream so far.
  std::optional<uint64_t> bodyDeclared_;
  uint64_t bodyLoaded_ = 0;
  // Received bytes: [inPos_, inEnd_) are unread; what lies past inEnd_ is room that earlier reads
  // wrote (a string handed back by read()), filled again without being cleared first.
  std::string in_;
  size_t inPos_ = 0, inEnd_ = 0;
  bool extraBytes_ = false;
  ResponsePtr response_;
  base::ErrorPtr error_;
  std::atomic<uint64_t> bodyBytesWritten_{0};

  // Delivery.
  bool bytesSignalled_ = false, endDelivered_ = false, errorDelivered_ = false;
  uint64_t bodyBytesSignalled_ = 0;

  // The connection this stream parked in the pool, closed by close() if still parked.
  uint64_t parkedTicket_ = 0;
  std::unique_ptr<detail::PoolKey> poolKey_;  // made by poolKey()
};

}  // namespace net
