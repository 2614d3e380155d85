#include "platform/net/read_stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/settings.h"
#include "platform/base/strings.h"
#include "platform/net/connection.h"
#include "platform/net/errors.h"
#include "platform/net/resolver.h"
#include "platform/net/response_parser.h"

namespace net {
namespace {

// Unread body bytes at which the socket is no longer read until the client catches up. Never
// exceeded, and equal to the largest read the HTTP client makes, so such a client can take the whole
// buffer over (read into a string) instead of copying out of it.
constexpr size_t kHighWater = 256 * 1024;
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kBodyChunk = 64 * 1024;

struct Defaults {
  std::mutex mu;
  std::string extraCAFile;
  std::string userAgent = "lingwifi";
};
Defaults& defaults() {
  static Defaults& d = *new Defaults;
  return d;
}

std::string lower(std::string s) {
  return base::lowercaseString(s);
}

detail::PoolKey makeKey(const std::string& scheme, const std::string& host, int port, long id,
                        const ProxySettings& proxy, const std::string& socksLogIn) {
  std::string p;
  if (proxy.type == ProxySettings::Type::HTTP)
    p = "http " + lower(proxy.host) + ":" + std::to_string(proxy.port);
  if (proxy.type == ProxySettings::Type::SOCKS)
    // A connection logged in to a SOCKS proxy serves only streams with the same log-in.
    p = "socks " + lower(proxy.host) + ":" + std::to_string(proxy.port) + " " + socksLogIn;
  return detail::PoolKey{scheme, lower(host), port, id, p, {}};
}

std::string hostForHeader(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// The length a "Content-Length" value declares: decimal digits, at most 64 bits; none otherwise.
std::optional<uint64_t> declaredLength(std::string_view value) {
  const std::string digits = base::trim(value);
  uint64_t length = 0;
  const char* end = digits.data() + digits.size();
  auto [stop, error] = std::from_chars(digits.data(), end, length);
  if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
  return length;
}

// A streamed body that did not keep to its declared length (or could not be read): `reason`, with
// the body stream's own error under it when there is one.
base::ErrorPtr bodyLengthError(std::string reason, const base::ErrorPtr& underlying = nullptr) {
  auto info = base::Dictionary::create({{base::kLocalizedDescriptionKey, std::move(reason)}});
  if (underlying)
    info->setObject(base::Value(std::static_pointer_cast<base::Object>(underlying)),
                    base::kUnderlyingErrorKey);
  return std::make_shared<base::Error>(kNetworkErrorDomain, kURLErrorRequestBodyStreamExhausted, info);
}

}  // namespace

void ReadStream::setDefaultExtraCAFile(std::string path) {
  std::lock_guard lock(defaults().mu);
  defaults().extraCAFile = std::move(path);
}
std::string ReadStream::defaultExtraCAFile() {
  {
    std::lock_guard lock(defaults().mu);
    if (!defaults().extraCAFile.empty()) return defaults().extraCAFile;
  }
  return base::Settings::shared()->string(kTLSExtraCAFileSetting).value_or("");
}
void ReadStream::setDefaultUserAgent(std::string userAgent) {
  std::lock_guard lock(defaults().mu);
  defaults().userAgent = std::move(userAgent);
}
std::string ReadStream::defaultUserAgent() {
  std::lock_guard lock(defaults().mu);
  return defaults().userAgent;
}

std::shared_ptr<ReadStream> ReadStream::create(const HTTPMessage& request, std::shared_ptr<BodyStream> body) {
  if (!request.isRequest() || !request.requestURL()) return nullptr;
  return std::make_shared<ReadStream>(request, std::move(body));
}

ReadStream::ReadStream(const HTTPMessage& request, std::shared_ptr<BodyStream> body)
    : request_(request), bodyStream_(std::move(body)) {}

ReadStream::~ReadStream() {
  close();
}

StreamStatus ReadStream::status() const {
  switch (phase_) {
    case Phase::Idle:
      return StreamStatus::NotOpen;
    case Phase::Resolving:
    case Phase::Connecting:
    case Phase::Tunneling:
    case Phase::Socks:
    case Phase::Handshaking:
      return StreamStatus::Opening;
    case Phase::Exchanging:
      return StreamStatus::Open;
    case Phase::Finished:
      return unread() > 0 ? StreamStatus::Open : StreamStatus::AtEnd;
    case Phase::Failed:
      return StreamStatus::Error;
    case Phase::Closed:
      return StreamStatus::Closed;
  }
  return StreamStatus::Error;
}

// ---- client and scheduling ----

bool ReadStream::setClient(unsigned events, Client client) {
  clientEvents_ = client ? events : 0;
  client_ = std::move(client);
  if (client_) kick();
  return true;
}

bool ReadStream::scheduleInRunLoop(const std::shared_ptr<base::RunLoop>& loop, const std::string& mode) {
  if (!loop) return false;
  if (isScheduled() && loop_ != loop) return false;
  if (loop_ != loop) {
    releaseSource();
    loop_ = loop;
  }
  if (!modes_.insert(mode).second) return true;
  if (source_) loop_->addSource(source_, mode);
  updateWatch();
  // Whatever became due while unscheduled is delivered from the loop, never from inside this call.
  kickPending_ = false;
  kick();
  return true;
}

void ReadStream::unscheduleFromRunLoop(const std::shared_ptr<base::RunLoop>& loop, const std::string& mode) {
  if (!loop || loop != loop_ || !modes_.erase(mode)) return;
  if (source_) loop_->removeSource(source_, mode);
  if (modes_.empty()) {
    releaseSource();
    loop_.reset();
  }
}

void ReadStream::releaseSource() {
  route_.reset();
  if (!source_) return;
  source_->invalidate();
  source_.reset();
}

void ReadStream::adoptIdleWatch() {
  detail::SocketWatch& watch = conn_->idleWatch;
  if (!watch.source) return;
  if (isScheduled() && !source_ && watch.source->isValid() && watch.loop.lock() == loop_ &&
      watch.modes == modes_) {
    // Same thread as the source's loop: its route is ours to change.
    source_ = std::move(watch.source);
    route_ = std::move(watch.route);
    route_->stream = weak_from_this();
    source_->setIdle(false);
    watch.drop();
    return;
  }
  watch.drop();
}

void ReadStream::leaveWatchWithConnection() {
  if (!source_ || !route_ || !isScheduled() || source_->fd() != conn_->fd()) return;
  route_->stream.reset();
  // Readiness of an idle socket is the peer closing it or talking out of turn; it does not keep the
  // loop busy.
  if (source_->events() != base::FdSource::kRead) source_->setEvents(base::FdSource::kRead);
  source_->setIdle(true);
  conn_->idleWatch = detail::SocketWatch{std::move(source_), std::move(route_), loop_, modes_};
}

// Watches the descriptor the current phase waits on, for the events it waits for; only while
// scheduled.
void ReadStream::updateWatch() {
  int fd = -1;
  unsigned events = 0;
  switch (phase_) {
    case Phase::Resolving:
      if (resolve_) fd = resolve_->notifyFd(), events = base::FdSource::kRead;
      break;
    case Phase::Connecting:
      if (conn_) fd = conn_->fd(), events = base::FdSource::kWrite;
      break;
    case Phase::Tunneling:
    case Phase::Socks:
    case Phase::Handshaking:
    case Phase::Exchanging:
      if (!conn_) break;
      fd = conn_->fd();
      if (phase_ == Phase::Handshaking) {
        events = conn_->wantsWrite() ? base::FdSource::kWrite : base::FdSource::kRead;
        break;
      }
      if (outPos_ < out_.size() && !sendFailed_) events |= base::FdSource::kWrite;
      if (conn_->wantsWrite()) events |= base::FdSource::kWrite;
      if (unread() < kHighWater) events |= base::FdSource::kRead;
      break;
    default:
      break;
  }
  if (!isScheduled() || fd < 0) {
    releaseSource();
    return;
  }
  if (source_ && source_->fd() != fd) releaseSource();
  if (!source_) {
    if (conn_ && fd == conn_->fd()) {
      // The socket's source may stay with the connection in the pool; its route says who hears it.
      route_ = std::make_shared<detail::SocketRoute>();
      route_->stream = weak_from_this();
      source_ = base::FdSource::create(fd, events,
                                       [route = std::weak_ptr<detail::SocketRoute>(route_),
                                        connection = std::weak_ptr<detail::Connection>(conn_)](unsigned) {
                                         auto r = route.lock();
                                         if (!r) return;
                                         if (auto self = r->stream.lock()) {
                                           self->pump();
                                         } else if (auto c = connection.lock()) {
                                           detail::ConnectionPool::shared().closeIfDead(c.get());
                                         }
                                       });
    } else {
      std::weak_ptr<ReadStream> weak = weak_from_this();
      source_ = base::FdSource::create(fd, events, [weak](unsigned) {
        if (auto self = weak.lock()) self->pump();
      });
    }
    for (const auto& mode : modes_) loop_->addSource(source_, mode);
  } else if (source_->events() != events) {
    source_->setEvents(events);
  }
}

void ReadStream::kick() {
  if (!isScheduled() || kickPending_ || phase_ == Phase::Closed) return;
  kickPending_ = true;
  std::weak_ptr<ReadStream> weak = weak_from_this();
  auto fn = [weak] {
    if (auto self = weak.lock()) {
      self->kickPending_ = false;
      self->pump();
    }
  };
  if (modes_.size() == 1) {
    loop_->perform(fn, *modes_.begin());
  } else {
    loop_->perform(std::vector<std::string>(modes_.begin(), modes_.end()), fn);
  }
}

void ReadStream::pump() {
  if (!isScheduled() || phase_ == Phase::Closed) return;
  auto self = shared_from_this();
  try {
    for (int i = 0; i < 32 && step(); ++i) {
    }
  } catch (const std::bad_alloc&) {
    // No memory for what the exchange holds (a reply's bytes, its head): the stream's error. Let out to
    // the run loop, it would leave the stream as it was, still ready to read, stepped again without end.
    fail(posixError(ENOMEM));
  }
  try {
    deliver();
  } catch (const std::bad_alloc&) {
    // The client had no memory for what it was told of: the bytes it was handed are lost to it, so the
    // stream fails, and its error goes out in place of them.
    inPos_ = inEnd_ = 0;
    fail(posixError(ENOMEM));
    deliver();
  }
  if (phase_ != Phase::Closed) updateWatch();
}

void ReadStream::deliver() {
  while (isScheduled() && client_ && phase_ != Phase::Closed) {
    StreamEvent event;
    const bool failed = phase_ == Phase::Failed;
    if (const uint64_t sent = bodyBytesWritten_.load(); !failed && sent > bodyBytesSignalled_) {
      bodyBytesSignalled_ = sent;
      event = kStreamEventBodyBytesSent;
    } else if (unread() > 0 && response_ && (!failed || (clientEvents_ & kStreamEventHasBytesAvailable))) {
      // Bytes that arrived before a failure go out before it (to a client that takes them): a reply
      // cut in the same turn as its head still shows its head and what came of its body.
      if (bytesSignalled_) return;
      bytesSignalled_ = true;
      event = kStreamEventHasBytesAvailable;
    } else if (failed) {
      if (errorDelivered_) return;
      errorDelivered_ = true;
      event = kStreamEventErrorOccurred;
    } else if (phase_ == Phase::Finished && unread() == 0) {
      if (endDelivered_) return;
      endDelivered_ = true;
      event = kStreamEventEndEncountered;
    } else {
      return;
    }
    if (!(clientEvents_ & event)) continue;
    Client client = client_;  // the callback may replace or drop the client
    client(*this, event);
  }
}

void ReadStream::fail(base::ErrorPtr error) {
  if (phase_ == Phase::Failed || phase_ == Phase::Closed) return;
  error_ = std::move(error);
  phase_ = Phase::Failed;
  releaseSource();
  conn_.reset();
  resolve_.reset();
  if (bodyStream_ && bodyOpen_) bodyStream_->close();
  bodyOpen_ = false;
}

// ---- opening ----

bool ReadStream::open() {
  if (phase_ != Phase::Idle) return false;
  const base::URL& url = *request_.requestURL();
  scheme_ = base::asciiLower(url.scheme());
  host_ = url.host();
  https_ = scheme_ == "https";
  port_ = url.port().value_or(https_ ? 443 : 80);
  phase_ = Phase::Resolving;
  if ((scheme_ != "http" && !https_) || host_.empty() || port_ <= 0 || port_ > 65535) {
    fail(networkError(kURLErrorUnsupportedURL));
    kick();
    return true;
  }
  // The method is written into the request line as it stands: anything but a token could add
  // lines of its own to the request.
  if (!HTTPMessage::isToken(request_.requestMethod())) {
    fail(networkError(kHTTPParseFailure, "the request method is not an HTTP token"));
    kick();
    return true;
  }
  if (proxy_.type == ProxySettings::Type::SOCKS &&
      (host_.size() > 255 || socksUser_.size() > 255 || socksPassword_.size() > 255)) {
    fail(networkError(kHTTPProxyConnectionFailure, "The name or log-in is too long for SOCKS."));
    kick();
    return true;
  }
  if (persistentID_) {
    if (auto parked = detail::ConnectionPool::shared().take(poolKey())) {
      if (parked->looksAlive()) {
        conn_ = std::move(parked);
        conn_->reused = true;
        reused_ = true;
        adoptIdleWatch();
        phase_ = Phase::Exchanging;
        prepareRequest();  // a failure here is delivered like any other
        kick();
        return true;
      }
    }
  }
  bool viaProxy = proxy_.type != ProxySettings::Type::None;
  const std::string& connectHost = viaProxy ? proxy_.host : host_;
  int connectPort = viaProxy ? proxy_.port : port_;
  if (auto literal = detail::resolveLiteral(connectHost, connectPort)) {
    addresses_.resize(literal->size() * sizeof(detail::Address));
    std::memcpy(addresses_.data(), literal->data(), addresses_.size());
    startConnect();
  } else {
    resolve_ = detail::ResolveJob::start(connectHost, connectPort);
  }
  updateWatch();
  kick();
  return true;
}

// Tries the addresses from addressIndex_ on until a connect is under way. False when all failed
// (the stream has failed then).
bool ReadStream::startConnect() {
  size_t count = addresses_.size() / sizeof(detail::Address);
  while (addressIndex_ < count) {
    detail::Address a;
    std::memcpy(&a, addresses_.data() + addressIndex_ * sizeof a, sizeof a);
    int fd = ::socket(a.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      connectErrno_ = errno;
      ++addressIndex_;
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    conn_ = std::make_shared<detail::Connection>(fd);
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length);
    if (r == 0 || errno == EINPROGRESS) {
      phase_ = Phase::Connecting;
      return true;
    }
    connectErrno_ = errno;
    conn_.reset();
    ++addressIndex_;
  }
  fail(posixError(connectErrno_ ? connectErrno_ : ECONNREFUSED));
  return false;
}

// Whether the connect under way has finished; moves on to the next address on failure.
bool ReadStream::connected() {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(conn_->fd(), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
    detail::Address a;
    std::memcpy(&a, addresses_.data() + addressIndex_ * sizeof a, sizeof a);
    int r = ::connect(conn_->fd(), reinterpret_cast<const sockaddr*>(&a.storage), a.length);
    if (r == 0 || errno == EISCONN) return true;
    if (errno == EINPROGRESS || errno == EALREADY) return false;
    err = errno;
  }
  if (err == 0) err = errno;
  releaseSource();
  conn_.reset();
  connectErrno_ = err;
  ++addressIndex_;
  startConnect();
  return false;
}

detail::TLSOptions ReadStream::tlsOptions() const {
  detail::TLSOptions options;
  options.validateChain = validateChain_;
  options.extraCAFile = extraCAFile_.empty() ? defaultExtraCAFile() : extraCAFile_;
  options.peerName = peerName_.empty() ? host_ : peerName_;
  if (clientIdentity_) {
    options.clientCertificateFile = clientIdentity_->certificateFile;
    options.clientKeyFile = clientIdentity_->privateKeyFile;
    options.clientChainFiles = clientChainFiles_;
  }
  return options;
}

const detail::PoolKey& ReadStream::poolKey() {
  if (!poolKey_) {
    poolKey_ = std::make_unique<detail::PoolKey>(
        makeKey(scheme_, host_, port_, persistentID_.value_or(0), proxy_, socksUser_ + ":" + socksPassword_));
    if (https_) poolKey_->tls = tlsOptions().fingerprint();
  }
  return *poolKey_;
}

bool ReadStream::startTLSOrRequest() {
  if (https_) {
    detail::TLSOptions options = tlsOptions();
    base::ErrorPtr error;
    if (!conn_->startTLS(options, error)) {
      fail(error);
      return false;
    }
    phase_ = Phase::Handshaking;
    return true;
  }
  phase_ = Phase::Exchanging;
  return prepareRequest();
}

std::string ReadStream::requestTarget() const {
  const base::URL& url = *request_.requestURL();
  if (proxy_.type == ProxySettings::Type::HTTP && !https_) {
    std::string text = url.absoluteString();
    size_t hash = text.find('#');
    return hash == std::string::npos ? text : text.substr(0, hash);
  }
  std::string path = url.rawPath();
  std::string target = path.empty() ? std::string(1, '/') : std::move(path);
  if (auto q = url.query()) {
    target.push_back('?');
    target.append(*q);
  }
  return target;
}

bool ReadStream::prepareRequest() {
  const std::string& method = request_.requestMethod();
  const auto& fields = request_.allHeaderFields();
  // The head is written into one string sized for it, with no pieces built on the way.
  size_t length = 128 + host_.size();
  for (const auto& [name, value] : fields) length += name.size() + value.size() + 4;
  std::string head;
  head.reserve(length);
  auto line = [&head](std::string_view name, std::string_view value) {
    head.append(name).append(": ").append(value).append("\r\n");
  };
  head.append(method)
      .append(" ")
      .append(requestTarget())
      .append(" ")
      .append(request_.version())
      .append("\r\n");
  bool hasHost = false, hasUserAgent = false;
  for (const auto& field : fields) {
    hasHost = hasHost || base::equalsIgnoringASCIICase(field.first, "Host");
    hasUserAgent = hasUserAgent || base::equalsIgnoringASCIICase(field.first, "User-Agent");
  }
  if (!hasHost) {
    head.append("Host: ").append(hostForHeader(host_));
    if (port_ != (https_ ? 443 : 80)) head.append(":").append(std::to_string(port_));
    head.append("\r\n");
  }
  // Through a tunnel the proxy's credentials went with the CONNECT; the server never sees them.
  bool tunnelled = https_ && proxy_.type == ProxySettings::Type::HTTP;
  for (const auto& [name, value] : fields) {
    if (tunnelled && base::equalsIgnoringASCIICase(name, "Proxy-Authorization")) continue;
    line(name, value);
  }
  if (!hasUserAgent) {
    std::string ua = defaultUserAgent();
    if (!ua.empty()) line("User-Agent", ua);
  }
  const std::string& body = request_.body();
  bodyDone_ = true;
  if (bodyStream_) {
    if (!bodyStream_->open()) {
      auto e = bodyStream_->error();
      fail(e ? e : posixError(EIO));
      return false;
    }
    bodyOpen_ = true;
    bodyDone_ = false;
    bodyLoaded_ = 0;
    bodyDeclared_.reset();
    if (auto declared = request_.headerField("Content-Length")) {
      bodyDeclared_ = declaredLength(*declared);
    } else if (!request_.hasHeaderField("Transfer-Encoding")) {
      chunkedUpload_ = true;
      head.append("Transfer-Encoding: chunked\r\n");
    }
  } else if (!body.empty() && !request_.hasHeaderField("Content-Length")) {
    line("Content-Length", std::to_string(body.size()));
  }
  head.append("\r\n");
  out_ = std::move(head);
  outPos_ = 0;
  outBodyFrom_ = outBodyTo_ = out_.size();
  if (!bodyStream_ && !body.empty()) {
    out_ += body;
    outBodyTo_ = out_.size();
  }
  parser_ = std::make_unique<ResponseParser>(method == "HEAD");
  return true;
}

// ---- the state machine ----

// One step forward; true when something changed and another step may make progress.
bool ReadStream::step() {
  switch (phase_) {
    case Phase::Resolving: {
      if (!resolve_ || !resolve_->isDone()) return false;
      auto job = std::move(resolve_);
      releaseSource();
      if (auto e = job->error()) {
        fail(e);
        return false;
      }
      auto list = job->addresses();
      addresses_.resize(list.size() * sizeof(detail::Address));
      std::memcpy(addresses_.data(), list.data(), addresses_.size());
      addressIndex_ = 0;
      return startConnect();
    }
    case Phase::Connecting:
      if (!connected()) return false;
      if (proxy_.type == ProxySettings::Type::SOCKS) {
        // Greeting: version 5 and the log-in methods offered (none; user name and password).
        bool login = !socksUser_.empty();
        out_ = login ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
        outPos_ = 0;
        outBodyFrom_ = outBodyTo_ = out_.size();
        socksState_ = 0;
        socksIn_.clear();
        phase_ = Phase::Socks;
        return true;
      }
      if (proxy_.type == ProxySettings::Type::HTTP && https_) {
        std::string authority = hostForHeader(host_) + ":" + std::to_string(port_);
        std::string login;
        if (auto credentials = request_.headerField("Proxy-Authorization"))
          login = "Proxy-Authorization: " + *credentials + "\r\n";
        out_ = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" + login + "\r\n";
        outPos_ = 0;
        outBodyFrom_ = outBodyTo_ = out_.size();
        tunnelParser_ = std::make_unique<ResponseParser>(true);
        phase_ = Phase::Tunneling;
        return true;
      }
      return startTLSOrRequest();
    case Phase::Tunneling:
      return stepTunnel();
    case Phase::Socks:
      return stepSocks();
    case Phase::Handshaking: {
      base::ErrorPtr error;
      switch (conn_->handshake(error)) {
        case detail::Connection::IO::Ok:
          phase_ = Phase::Exchanging;
          return prepareRequest();
        case detail::Connection::IO::WouldBlock:
          return false;
        default:
          fail(error);
          return false;
      }
    }
    case Phase::Exchanging:
      return stepExchange();
    default:
      return false;
  }
}

bool ReadStream::stepTunnel() {
  bool progressed = false;
  if (!writeOut(progressed)) return false;
  char buf[4096];
  size_t n = 0;
  int err = 0;
  auto io = conn_->read(buf, sizeof buf, n, err);
  if (io == detail::Connection::IO::WouldBlock) return progressed;
  if (io != detail::Connection::IO::Ok) {
    fail(networkError(kHTTPProxyConnectionFailure));
    return false;
  }
  std::string ignored;
  size_t used = tunnelParser_->feed(std::string_view(buf, n), ignored);
  if (tunnelParser_->done() && tunnelParser_->response()->statusCode() == 407) {
    // The proxy wants credentials: its answer is this stream's response (the caller answers it and
    // opens a new stream; this connection, with the answer's body unread, is not kept).
    response_ = tunnelParser_->response();
    tunnelParser_.reset();
    releaseSource();
    conn_.reset();
    phase_ = Phase::Finished;
    return false;
  }
  if (tunnelParser_->failed() || (tunnelParser_->done() && used < n)) {
    fail(networkError(kHTTPProxyConnectionFailure));
    return false;
  }
  if (!tunnelParser_->done()) return true;
  int code = tunnelParser_->response()->statusCode();
  tunnelParser_.reset();
  if (code < 200 || code > 299) {
    fail(networkError(kHTTPProxyConnectionFailure,
                      "The proxy refused the tunnel (status " + std::to_string(code) + ")."));
    return false;
  }
  return startTLSOrRequest();
}

// SOCKS 5: the greeting's answer, the log-in's answer, then the connect's answer; then the stream
// goes on as if connected straight to the server.
bool ReadStream::stepSocks() {
  bool progressed = false;
  if (!writeOut(progressed)) return false;
  if (outPos_ < out_.size()) return progressed;
  char buf[512];
  size_t n = 0;
  int err = 0;
  auto io = conn_->read(buf, sizeof buf, n, err);
  if (io == detail::Connection::IO::WouldBlock) return progressed;
  auto refuse = [&](const std::string& why) {
    fail(networkError(kHTTPProxyConnectionFailure, "SOCKS proxy: " + why));
    return false;
  };
  if (io != detail::Connection::IO::Ok) return refuse("the connection closed");
  socksIn_.append(buf, n);
  if (socksIn_.size() > 512) return refuse("an answer too long");
  auto send = [&](std::string bytes) {
    out_ = std::move(bytes);
    outPos_ = 0;
    outBodyFrom_ = outBodyTo_ = out_.size();
    socksIn_.clear();
  };
  auto connectRequest = [&] {
    std::string m("\x05\x01\x00\x03", 4);
    m.push_back(static_cast<char>(host_.size()));
    m += host_;
    m.push_back(static_cast<char>((port_ >> 8) & 0xff));
    m.push_back(static_cast<char>(port_ & 0xff));
    return m;
  };
  const auto* b = reinterpret_cast<const unsigned char*>(socksIn_.data());
  switch (socksState_) {
    case 0: {
      if (socksIn_.size() < 2) return true;
      if (b[0] != 5) return refuse("not a SOCKS 5 proxy");
      if (b[1] == 0x02 && !socksUser_.empty()) {
        std::string m(1, '\x01');
        m.push_back(static_cast<char>(socksUser_.size()));
        m += socksUser_;
        m.push_back(static_cast<char>(socksPassword_.size()));
        m += socksPassword_;
        send(std::move(m));
        socksState_ = 1;
        return true;
      }
      if (b[1] != 0x00) return refuse("no acceptable log-in method");
      send(connectRequest());
      socksState_ = 2;
      return true;
    }
    case 1:
      if (socksIn_.size() < 2) return true;
      if (b[1] != 0) return refuse("the log-in was refused");
      send(connectRequest());
      socksState_ = 2;
      return true;
    default: {
      if (socksIn_.size() < 5) return true;
      if (b[0] != 5) return refuse("a malformed answer");
      if (b[1] != 0) return refuse("the connection was refused (reply " + std::to_string(b[1]) + ")");
      size_t need = b[3] == 1 ? 10 : b[3] == 4 ? 22 : b[3] == 3 ? 7u + b[4] : 0;
      if (need == 0) return refuse("a malformed answer");
      if (socksIn_.size() < need) return true;
      if (socksIn_.size() > need) return refuse("bytes after the answer");
      socksIn_.clear();
      out_.clear();
      outPos_ = 0;
      return startTLSOrRequest();
    }
  }
}

// Writes what is pending. False when the stream failed.
bool ReadStream::writeOut(bool& progressed) {
  while (!sendFailed_) {
    if (outPos_ == out_.size()) {
      if (bodyDone_ || !refillBody()) return phase_ != Phase::Failed;
      if (outPos_ == out_.size()) return true;
    }
    size_t n = 0;
    int err = 0;
    auto io = conn_->write(out_.data() + outPos_, out_.size() - outPos_, n, err);
    if (io == detail::Connection::IO::WouldBlock) return true;
    if (io != detail::Connection::IO::Ok) {
      // The server may have answered and closed early (an error reply to a large upload): keep
      // reading what it sent; only a connection that sent nothing is a failure here.
      if (parser_ && parser_->sawBytes()) {
        sendFailed_ = true;
        return true;
      }
      fail(connectionLost(err, true));
      return false;
    }
    size_t from = outPos_, to = outPos_ + n;
    size_t lo = std::max(from, outBodyFrom_), hi = std::min(to, outBodyTo_);
    if (hi > lo) bodyBytesWritten_ += hi - lo;
    outPos_ = to;
    progressed = true;
  }
  return true;
}

// Loads the next piece of a streamed body into out_. False when the stream failed.
//
// A body whose length the message declares goes out exactly that long: its stream is read up to the
// declared length, then asked for one byte more. A stream that ends short of it, goes on past it or
// fails to read fails the exchange with kURLErrorRequestBodyStreamExhausted: never a cut body the
// server waits on, nor bytes past it that a kept-alive connection would read as the next request.
bool ReadStream::refillBody() {
  out_.clear();
  outPos_ = 0;
  size_t want = kBodyChunk;
  if (bodyDeclared_) want = static_cast<size_t>(std::min<uint64_t>(want, *bodyDeclared_ - bodyLoaded_));
  std::string chunk(std::max<size_t>(want, 1), '\0');
  long n = bodyStream_->read(chunk.data(), chunk.size());
  if (n < 0) {
    auto e = bodyStream_->error();
    fail(bodyLengthError(base::format("The request body could not be read after %llu bytes.",
                                      static_cast<unsigned long long>(bodyLoaded_)),
                         e ? e : posixError(EIO)));
    return false;
  }
  if (bodyDeclared_ && n > 0 && want == 0) {
    fail(bodyLengthError(base::format("The request body went on past its declared %llu bytes.",
                                      static_cast<unsigned long long>(*bodyDeclared_))));
    return false;
  }
  if (bodyDeclared_ && n == 0 && bodyLoaded_ < *bodyDeclared_) {
    fail(bodyLengthError(base::format("The request body ended after %llu of its declared %llu bytes.",
                                      static_cast<unsigned long long>(bodyLoaded_),
                                      static_cast<unsigned long long>(*bodyDeclared_))));
    return false;
  }
  bodyLoaded_ += static_cast<uint64_t>(n);
  chunk.resize(static_cast<size_t>(n));
  if (n == 0) {
    bodyDone_ = true;
    bodyStream_->close();
    bodyOpen_ = false;
    if (chunkedUpload_) out_ = "0\r\n\r\n";
    outBodyFrom_ = outBodyTo_ = out_.size();
    return true;
  }
  if (chunkedUpload_) {
    char size[32];
    std::snprintf(size, sizeof size, "%lx\r\n", static_cast<unsigned long>(n));
    out_ = size;
  }
  outBodyFrom_ = out_.size();
  out_ += chunk;
  outBodyTo_ = out_.size();
  if (chunkedUpload_) out_ += "\r\n";
  return true;
}

bool ReadStream::readIn(bool& progressed) {
  char buf[kReadChunk];
  while (unread() < kHighWater && !parser_->done()) {
    size_t n = 0;
    int err = 0;
    if (inPos_ > 0 && inPos_ >= inEnd_ / 2) {
      std::memmove(in_.data(), in_.data() + inPos_, inEnd_ - inPos_);
      inEnd_ -= inPos_;
      inPos_ = 0;
    }
    // The body never grows past the high-water mark: it is at most as long as the bytes read.
    const size_t room = std::min(sizeof buf, kHighWater - unread());
    // Plain body bytes are read straight into the body buffer, not copied there from `buf`.
    const size_t direct = parser_->directBodyBytes(room);
    detail::Connection::IO io;
    if (direct > 0) {
      // Only room never written before is cleared (by the growth); the read overwrites the rest.
      if (in_.size() < inEnd_ + direct) in_.resize(inEnd_ + direct);
      io = conn_->read(in_.data() + inEnd_, direct, n, err);
      if (io == detail::Connection::IO::Ok) inEnd_ += n;
    } else {
      io = conn_->read(buf, room, n, err);
    }
    if (io == detail::Connection::IO::WouldBlock) return true;
    if (io == detail::Connection::IO::Error) {
      fail(connectionLost(err, false));
      return false;
    }
    progressed = true;
    if (io == detail::Connection::IO::Eof) {
      parser_->finish();
    } else if (direct > 0) {
      parser_->bodyBytesRead(n);
    } else {
      in_.resize(inEnd_);
      size_t used = parser_->feed(std::string_view(buf, n), in_);
      inEnd_ = in_.size();
      if (used < n && parser_->done()) extraBytes_ = true;
    }
    if (parser_->headerComplete() && !response_) response_ = parser_->response();
    if (parser_->failed()) {
      auto f = parser_->failure();
      fail(f == ResponseParser::Failure::Truncated ? networkError(kURLErrorNetworkConnectionLost)
                                                   : networkError(kHTTPParseFailure));
      return false;
    }
    if (io == detail::Connection::IO::Eof) break;
  }
  return true;
}

bool ReadStream::stepExchange() {
  bool progressed = false;
  if (!writeOut(progressed)) return false;
  // The request's last bytes went out just now: its answer cannot be here yet (unless the
  // connection already holds bytes it read), so wait for the socket to say so rather than ask it.
  if (progressed && bodyDone_ && outPos_ == out_.size() && !conn_->hasBufferedInput()) return false;
  if (!readIn(progressed)) return false;
  if (parser_->done()) {
    finishResponse();
    return false;
  }
  return progressed;
}

void ReadStream::finishResponse() {
  bool sent = sendFailed_ == false && bodyDone_ && outPos_ == out_.size();
  bool reusable = persistentID_ && parser_->keepAlive() && sent && !extraBytes_ && !conn_->hasBufferedInput();
  if (reusable) leaveWatchWithConnection();
  releaseSource();
  if (reusable) {
    parkedTicket_ = detail::ConnectionPool::shared().put(poolKey(), std::move(conn_));
  }
  conn_.reset();
  if (bodyStream_ && bodyOpen_) bodyStream_->close();
  bodyOpen_ = false;
  phase_ = Phase::Finished;
}

bool ReadStream::replyStarted() const {
  return parser_ && parser_->sawBytes();
}

// The error for a connection that broke. A reused connection that gave no reply byte yet, or one
// that broke in the middle of a reply, is "connection lost" (the caller may retry a reused one).
base::ErrorPtr ReadStream::connectionLost(int sysErrno, bool onWrite) const {
  bool replyStarted = parser_ && parser_->sawBytes();
  if (onWrite && sysErrno == EPIPE) return posixError(EPIPE);
  if (reused_ || replyStarted) return networkError(kURLErrorNetworkConnectionLost);
  return posixError(sysErrno ? sysErrno : ECONNRESET);
}

// ---- reading and closing ----

long ReadStream::read(char* buffer, size_t max) {
  if (!readable()) return -1;
  size_t n = std::min(max, unread());
  if (n > 0) std::memcpy(buffer, in_.data() + inPos_, n);
  consumed(n);
  return static_cast<long>(n);
}

long ReadStream::read(std::string& out, size_t max) {
  if (!readable()) return -1;
  size_t n = std::min(max, unread());
  if (n > 0 && n == unread() && inPos_ == 0) {
    // All of the buffer goes out: hand it over rather than copy it. The caller's old string comes
    // back as room for the next bytes.
    in_.resize(inEnd_);
    in_.swap(out);
    inEnd_ = 0;
    consumed(0);
  } else {
    out.assign(in_.data() + inPos_, n);
    consumed(n);
  }
  return static_cast<long>(n);
}

// A failed stream still gives out the body bytes that arrived before the failure.
bool ReadStream::readable() const {
  if (phase_ == Phase::Failed) return unread() > 0 && response_ != nullptr;
  return phase_ != Phase::Idle && phase_ != Phase::Closed;
}

// After a read: drops the `n` bytes handed out from the front of the buffer and lets the stream
// take in more and signal again.
void ReadStream::consumed(size_t n) {
  inPos_ += n;
  if (inPos_ == inEnd_) inPos_ = inEnd_ = 0;
  bytesSignalled_ = false;
  kick();
}

void ReadStream::close() {
  if (phase_ == Phase::Closed) return;
  releaseSource();
  conn_.reset();
  resolve_.reset();
  if (bodyStream_ && bodyOpen_) bodyStream_->close();
  bodyOpen_ = false;
  if (parkedTicket_ && persistentID_) {
    detail::ConnectionPool::shared().discard(poolKey(), parkedTicket_);
    parkedTicket_ = 0;
  }
  phase_ = Phase::Closed;
  client_ = nullptr;
  in_.clear();
  inPos_ = inEnd_ = 0;
}

}  // namespace net
