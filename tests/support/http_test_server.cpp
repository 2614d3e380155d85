/*
 * Serves each connection the loopback listener accepts on a thread of its own: adopt gives the
 * socket a Conn and a thread, and serve runs the TLS handshake when configured, then the script
 * whose index matches the accept order, or else the handler loop. readRequestFrom parses the head
 * and body out of the Conn's buffer and records each request. Scripts, handler, gates, signals,
 * requests and the thread list are shared under mu_, and cv_ wakes whoever waits on them. The
 * destructor marks the server stopping, stops the listener, shuts every socket to wake blocked
 * reads, and joins.
 */
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/base/ascii.h"
#include "platform/net/http_message.h"
#include "tests/support/heap_peak.h"

namespace testsupport {
namespace {

// kWait bounds a WaitGate step; kMaxHead makes readRequestFrom give up once more than 1 MiB is
// buffered with no end of head in sight.
constexpr auto kWait = std::chrono::seconds(10);
constexpr size_t kMaxHead = 1 << 20;

}  // namespace

// Linear scan over the headers in their received order, so the first of duplicate names wins.
std::string ReceivedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (base::equalsIgnoringASCIICase(n, name)) return v;
  return {};
}

bool ReceivedRequest::hasHeader(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (base::equalsIgnoringASCIICase(n, name)) return true;
  return false;
}

// Owned jointly by its serving thread and conns_, so the destructor can still shut it down while
// the thread is blocked. buffer keeps bytes read but not yet consumed, which may belong to the
// next request.
struct HttpTestServer::Conn {
  std::mutex mu;  // guards fd against the destructor's shutdown
  int fd = -1;
  SSL* ssl = nullptr;
  std::string buffer;

  // close() sets fd to -1, so a socket already closed is not closed again here.
  ~Conn() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }
  // Some bytes into buffer; false at EOF or error.
  bool fill() {
    // One read of up to 16 KiB; a receive timeout from SO_RCVTIMEO also yields n <= 0 and counts
    // as the end.
    char tmp[16384];
    long n = ssl ? SSL_read(ssl, tmp, sizeof tmp) : ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buffer.append(tmp, static_cast<size_t>(n));
    return true;
  }
  // Loops because a send or SSL_write may take only part of the bytes; MSG_NOSIGNAL keeps a plain
  // socket to a departed client from raising SIGPIPE.
  bool write(std::string_view data) {
    while (!data.empty()) {
      long n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                   : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Under mu, so it cannot race shutdown() on a closed or reused descriptor. A zero-second linger
  // makes close() send a reset instead of a FIN.
  void close(bool reset) {
    std::lock_guard lock(mu);
    if (fd < 0) return;
    if (reset) {
      linger l{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    } else if (ssl) {
      SSL_shutdown(ssl);
    }
    ::close(fd);
    fd = -1;
  }
  // Only wakes a thread blocked on the socket; the fd stays open for its serving thread to close.
  void shutdown() {
    std::lock_guard lock(mu);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
};

// The TLS context is loaded before listening, so a bad certificate throws before any connection
// arrives.
HttpTestServer::HttpTestServer(std::optional<TLS> tls) {
  if (tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls->certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, tls->keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("HttpTestServer: bad certificate or key");
    sslCtx_ = ctx;
  }
  if (auto listening = listener_.start([this](int fd) { adopt(fd); }); !listening)
    throw std::runtime_error("HttpTestServer: cannot listen: " + listening.errorDescription());
  port_ = listener_.port();
}

// stopping_ is set first so adopt adds no more threads and WaitGate steps return. Joining happens
// outside mu_ because serving threads take mu_ to record requests and signals. The SSL_CTX is
// freed last, after conns_ releases every SSL.
HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  listener_.stop();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    for (auto& c : conns_) c->shutdown();
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  conns_.clear();
  if (sslCtx_) SSL_CTX_free(static_cast<SSL_CTX*>(sslCtx_));
}

std::string HttpTestServer::url(std::string_view path) const {
  return std::string(sslCtx_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

// Script n goes to the n-th accepted connection, which copies it when its thread starts; a script
// added after that is never run.
void HttpTestServer::addConnectionScript(std::vector<Step> steps) {
  std::lock_guard lock(mu_);
  scripts_.push_back(std::move(steps));
}

// Each connection copies the handler when its thread starts, so a change reaches only later
// connections.
void HttpTestServer::setHandler(Reply handler, int maxRequestsPerConnection) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
  maxPerConnection_ = maxRequestsPerConnection;
}

void HttpTestServer::openGate(const std::string& gate) {
  {
    std::lock_guard lock(mu_);
    gates_.insert(gate);
  }
  cv_.notify_all();
}

void HttpTestServer::addSignal(const std::string& name) {
  {
    std::lock_guard lock(mu_);
    signals_.insert(name);
  }
  cv_.notify_all();
}

// Signals stay in a set, so one raised before the wait is still seen; false means the time ran
// out.
bool HttpTestServer::waitForSignal(const std::string& name, double seconds) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return signals_.count(name) > 0; });
}

// Counts requests from every connection since the server was made.
bool HttpTestServer::waitForRequests(size_t count, double seconds) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                      [&] { return requests_.size() >= count; });
}

size_t HttpTestServer::connectionCount() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

std::vector<ReceivedRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

// Content-Length is added only when the caller gave neither it nor Transfer-Encoding:
// response(200, "hi") ends "Content-Length: 2\r\n\r\nhi".
std::string HttpTestServer::response(int status, std::string_view body,
                                     const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + net::reasonPhrase(status) + "\r\n";
  bool hasLength = false;
  for (const auto& [n, v] : headers) {
    out += n + ": " + v + "\r\n";
    if (base::equalsIgnoringASCIICase(n, "Content-Length") ||
        base::equalsIgnoringASCIICase(n, "Transfer-Encoding"))
      hasLength = true;
  }
  if (!hasLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

void HttpTestServer::adopt(int fd) {
  // The server's threads serve the code under test: a test that limits its heap limits that code alone.
  exemptThisThreadFromHeapLimit();
  // Ten-second send and receive timeouts make blocked I/O return, which is what bounds a
  // connection whose client stalls.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  auto conn = std::make_shared<Conn>();
  conn->fd = fd;
  std::lock_guard lock(mu_);
  // Checked under the same lock the destructor holds while taking threads_, so no thread can be
  // added after it joins.
  if (stopping_) return;  // the connection closes with conn
  try {
    conns_.push_back(conn);
    // index takes accepted_ before the increment, so the first connection serves as 0.
    threads_.emplace_back([this, conn, index = accepted_] { serve(conn, index); });
  } catch (...) {
    // Not served: the connection is the listener's again, which closes it.
    if (!conns_.empty() && conns_.back() == conn) conns_.pop_back();
    // The fd goes back to the listener, so Conn's destructor must not close it.
    conn->fd = -1;
    throw;
  }
  ++accepted_;
}

void HttpTestServer::serve(std::shared_ptr<Conn> conn, size_t index) {
  exemptThisThreadFromHeapLimit();
  // OpenSSL writes to the socket with plain write(): a client that already left must give EPIPE
  // here, not a SIGPIPE that ends the test process. The signal is per thread, so blocking it
  // on this thread is enough.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // Blocked before SSL_accept, which may already write to the socket.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  Conn& c = *conn;
  if (sslCtx_) {
    c.ssl = SSL_new(static_cast<SSL_CTX*>(sslCtx_));
    SSL_set_fd(c.ssl, c.fd);
    if (SSL_accept(c.ssl) != 1) {
      ERR_clear_error();
      // A failed handshake still ends with the closed signal, as every other way out does.
      c.close(false);
      addSignal("closed:" + std::to_string(index));
      return;
    }
  }
  // Copied under the lock so the loop below runs without holding mu_.
  std::vector<Step> script;
  bool scripted = false;
  Reply handler;
  int maxPer = 0;
  {
    std::lock_guard lock(mu_);
    if (index < scripts_.size()) {
      script = scripts_[index];
      scripted = true;
    }
    handler = handler_;
    maxPer = maxPerConnection_;
  }
  std::optional<ReceivedRequest> last;
  if (scripted) {
    for (const auto& step : script)
      if (!runStep(c, step, index, last)) break;
  } else if (handler) {
    // maxPer 0 never stops the loop; an empty reply cuts the connection without an answer.
    for (int served = 0; maxPer == 0 || served < maxPer; ++served) {
      ReceivedRequest req;
      if (!readRequestFrom(c, index, req)) break;
      std::string out = handler(req);
      if (out.empty() || !c.write(out)) break;
      size_t headEnd = out.find("\r\n\r\n");
      // The leading CRLF in the search makes only a header line match, never the status line; with
      // no blank line the whole reply counts as head.
      const std::string head = base::asciiLower(out.substr(0, headEnd));
      if (head.find("\r\nconnection: close") != std::string::npos) break;
    }
  }
  c.close(false);
  addSignal("closed:" + std::to_string(index));
}

// Returns whether the script goes on; false ends it and serve then closes, which does nothing on
// an fd already closed.
bool HttpTestServer::runStep(Conn& c, const Step& step, size_t index, std::optional<ReceivedRequest>& last) {
  switch (step.kind) {
    case Step::Kind::ReadRequest: {
      ReceivedRequest req;
      if (!readRequestFrom(c, index, req)) return false;
      last = std::move(req);
      return true;
    }
    case Step::Kind::Send:
      return c.write(step.text);
    case Step::Kind::Reply:
      // Fails when no request has been read on this connection yet.
      return last && c.write(step.make(*last));
    case Step::Kind::WaitGate: {
      std::unique_lock lock(mu_);
      // True only when the gate opened within kWait and the server is not stopping.
      return cv_.wait_for(lock, kWait, [&] { return stopping_ || gates_.count(step.text) > 0; }) &&
             !stopping_;
    }
    case Step::Kind::Signal:
      addSignal(step.text);
      return true;
    case Step::Kind::SendAndClose: {
      // Corked, the bytes wait in the socket; the close sends them with the FIN on the last segment.
      int one = 1;
      ::setsockopt(c.fd, IPPROTO_TCP, TCP_CORK, &one, sizeof one);
      if (!c.write(step.text)) return false;
      c.close(false);
      return false;
    }
    case Step::Kind::Close:
      c.close(false);
      return false;
    case Step::Kind::Reset:
      c.close(true);
      return false;
    case Step::Kind::AwaitClose:
      // Ends when fill fails: end of stream, an error, or the ten-second receive timeout.
      c.buffer.clear();
      while (c.fill()) c.buffer.clear();
      return false;
  }
  return false;
}

bool HttpTestServer::readRequestFrom(Conn& c, size_t index, ReceivedRequest& out) {
  size_t end;
  // Bytes after the blank line stay in the buffer for the body or the next pipelined request.
  while ((end = c.buffer.find("\r\n\r\n")) == std::string::npos) {
    if (c.buffer.size() > kMaxHead || !c.fill()) return false;
  }
  std::string head = c.buffer.substr(0, end);
  c.buffer.erase(0, end + 4);
  size_t lineEnd = head.find("\r\n");
  std::string line = head.substr(0, lineEnd);
  // Split at the first and last space: "GET /a b HTTP/1.1" gives target "/a b"; a line with one
  // space fails.
  size_t s1 = line.find(' '), s2 = line.rfind(' ');
  if (s1 == std::string::npos || s2 == s1) return false;
  out.connection = index;
  out.method = line.substr(0, s1);
  out.target = line.substr(s1 + 1, s2 - s1 - 1);
  out.version = line.substr(s2 + 1);
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string h = head.substr(pos, e - pos);
    size_t colon = h.find(':');
    // Lines without a colon are dropped; spaces after the colon are skipped, trailing ones kept.
    if (colon != std::string::npos) {
      size_t v = colon + 1;
      while (v < h.size() && h[v] == ' ') ++v;
      out.headers.emplace_back(h.substr(0, colon), h.substr(v));
    }
    pos = e + 2;
  }
  if (base::equalsIgnoringASCIICase(out.header("Transfer-Encoding"), "chunked")) {
    while (true) {
      size_t le;
      while ((le = c.buffer.find("\r\n")) == std::string::npos)
        if (!c.fill()) return false;
      // strtoul stops at the first non-hex character, so "1a;x" reads as 26; each chunk is its
      // bytes plus a CRLF, and a size of 0 ends the body.
      size_t size = std::strtoul(c.buffer.substr(0, le).c_str(), nullptr, 16);
      c.buffer.erase(0, le + 2);
      while (c.buffer.size() < size + 2)
        if (!c.fill()) return false;
      out.body.append(c.buffer, 0, size);
      c.buffer.erase(0, size + 2);
      if (size == 0) break;
    }
  } else if (out.hasHeader("Content-Length")) {
    // A request with neither header keeps an empty body.
    size_t length = std::strtoul(out.header("Content-Length").c_str(), nullptr, 10);
    while (c.buffer.size() < length)
      if (!c.fill()) return false;
    out.body = c.buffer.substr(0, length);
    c.buffer.erase(0, length);
  }
  {
    // Recorded only once its body is complete, so waitForRequests never sees a partial request.
    std::lock_guard lock(mu_);
    requests_.push_back(out);
  }
  cv_.notify_all();
  return true;
}

}  // namespace testsupport
