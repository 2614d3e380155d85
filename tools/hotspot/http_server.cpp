#include "tools/hotspot/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/base/ascii.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "tools/hotspot/paced_body.h"

namespace hotspot {

namespace {

// A connection that stays silent this long is closed.
constexpr int kIdleMilliseconds = 30000;

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// Why a request could not be read: the status to answer with, or 0 for a connection that just ended.
struct ReadFailure {
  int status = 0;
  std::string message;
};

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (base::equalsIgnoringASCIICase(n, name)) return v;
  return std::nullopt;
}

HttpResponse HttpResponse::json(int status, std::string body) {
  return {status, {{"Content-Type", "application/json; charset=utf-8"}}, std::move(body)};
}

HttpResponse HttpResponse::text(int status, std::string body, std::string contentType) {
  return {status, {{"Content-Type", std::move(contentType)}}, std::move(body)};
}

struct HttpServer::Connection {
  int fd = -1;
  std::string in;   // bytes read past the last request answered
  std::string out;  // bytes still to send
  bool closeAfterSend = false;
  // A paced body being sent after `out`; no further request is answered until it ends.
  std::shared_ptr<PacedBody> paced;
  bool pacedWaiting = false;                 // all that is due is sent; the loop's timer pumps it again
  uint32_t interest = EPOLLIN | EPOLLRDHUP;  // the epoll events registered
  std::chrono::steady_clock::time_point lastActive;
  // When the first byte of a request head still incomplete came; none between requests.
  std::optional<std::chrono::steady_clock::time_point> headSince;

  // Nothing of a request read and nothing to send: waiting for a client that may never ask again.
  bool idle() const { return in.empty() && out.empty() && !paced && !closeAfterSend; }
};

HttpServer::HttpServer(Handler handler, HttpServerLimits limits)
    : handler_(std::move(handler)), limits_(limits) {}

HttpServer::~HttpServer() {
  stop();
}

std::string HttpServer::origin() const {
  return base::format("http://127.0.0.1:%d", port_);
}

bool HttpServer::start(int port, std::string* error) {
  if (listener_.listening()) return true;
  auto fail = [&](const char* what) {
    if (error) *error = base::format("%s: %s", what, std::strerror(errno));
    if (epollFd_ >= 0) ::close(epollFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    epollFd_ = wakeFd_ = -1;
    return false;
  };
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epollFd_ < 0) return fail("epoll_create1");
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return fail("eventfd");
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = wakeFd_;
  if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wake) != 0) return fail("epoll_ctl");
  stopping_ = false;
  roomWanted_ = false;
  roomOwed_ = false;
  auto wakeLoop = [this] {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
  };
  auto listening = listener_.start(
      [this, wakeLoop](int fd) {
        {
          std::lock_guard lock(mu_);
          incoming_.push_back(fd);
        }
        wakeLoop();
      },
      port, {limits_.maxConnections, [this, wakeLoop] {
               roomWanted_ = true;
               wakeLoop();
             }});
  if (!listening) {
    if (error) *error = listening.errorDescription();
    ::close(epollFd_);
    ::close(wakeFd_);
    epollFd_ = wakeFd_ = -1;
    return false;
  }
  port_ = listener_.port();
  loopThread_ = std::thread([this] { loop(); });
  return true;
}

void HttpServer::stop() {
  if (!listener_.listening()) return;
  // The loop first, so it releases no connection to a listener that is stopping; what arrives
  // meanwhile waits in incoming_ and is closed below.
  stopping_ = true;
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
  if (loopThread_.joinable()) loopThread_.join();
  listener_.stop();
  for (auto& [fd, c] : connections_) {
    if (c->paced) c->paced->end();
    ::close(fd);
  }
  connections_.clear();
  pacedFds_.clear();
  for (int fd : incoming_) ::close(fd);
  incoming_.clear();
  ::close(epollFd_);
  ::close(wakeFd_);
  epollFd_ = wakeFd_ = -1;
}

void HttpServer::adopt(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = fd;
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
      ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) {
    ::close(fd);
    listener_.released();
    return;
  }
  auto c = std::make_unique<Connection>();
  c->fd = fd;
  c->lastActive = std::chrono::steady_clock::now();
  connections_[fd] = std::move(c);
}

void HttpServer::closeConnection(int fd) {
  if (auto it = connections_.find(fd); it != connections_.end() && it->second->paced)
    it->second->paced->end();
  pacedFds_.erase(fd);
  ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  connections_.erase(fd);
  listener_.released();
}

bool HttpServer::closeOldestIdle() {
  auto oldest = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it)
    if (it->second->idle() &&
        (oldest == connections_.end() || it->second->lastActive < oldest->second->lastActive))
      oldest = it;
  if (oldest == connections_.end()) return false;
  closeConnection(oldest->first);
  return true;
}

void HttpServer::sweep() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<int> expired;
  for (auto& [fd, c] : connections_)
    if (now - c->lastActive > std::chrono::milliseconds(kIdleMilliseconds) ||
        (c->headSince && now - *c->headSince > limits_.headerTimeout))
      expired.push_back(fd);
  for (int fd : expired) closeConnection(fd);
}

void HttpServer::loop() {
  epoll_event events[64];
  auto lastSweep = std::chrono::steady_clock::now();
  while (!stopping_) {
    int n = ::epoll_wait(epollFd_, events, 64, std::min(pacedTimeout(), sweepMilliseconds()));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == wakeFd_) {
        uint64_t count;
        [[maybe_unused]] auto r = ::read(wakeFd_, &count, sizeof count);
        std::vector<int> fresh;
        {
          std::lock_guard lock(mu_);
          fresh.swap(incoming_);
        }
        for (int f : fresh) adopt(f);
        if (roomWanted_.exchange(false)) roomOwed_ = true;
        continue;
      }
      auto it = connections_.find(fd);
      if (it == connections_.end()) continue;
      Connection& c = *it->second;
      c.lastActive = std::chrono::steady_clock::now();
      bool keep = true;
      if (events[i].events & EPOLLOUT) keep = flush(c);
      if (keep && (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) keep = onReadable(c);
      if (!keep) closeConnection(fd);
    }
    if (stopping_) break;
    // Paced bodies whose next slice may be due.
    std::vector<int> due;
    for (int fd : pacedFds_)
      if (connections_.at(fd)->pacedWaiting) due.push_back(fd);
    for (int fd : due)
      if (!flush(*connections_.at(fd))) closeConnection(fd);
    auto now = std::chrono::steady_clock::now();
    if (now - lastSweep >= std::chrono::milliseconds(sweepMilliseconds())) {
      lastSweep = now;
      sweep();
    }
    // A client waits for room: the idle connection quiet longest goes (a sweep may have made room
    // already; the listener asks again if it is still full).
    if (roomOwed_ && (listener_.openConnections() < limits_.maxConnections || closeOldestIdle()))
      roomOwed_ = false;
  }
}

int HttpServer::sweepMilliseconds() const {
  // A head past its time-out is closed within a quarter of that time-out more.
  const auto quarter =
      std::chrono::duration_cast<std::chrono::milliseconds>(limits_.headerTimeout).count() / 4;
  return static_cast<int>(std::clamp<long long>(quarter, 1, 1000));
}

int HttpServer::pacedTimeout() const {
  int timeout = 1000;
  for (int fd : pacedFds_) {
    const Connection& c = *connections_.at(fd);
    if (!c.pacedWaiting) continue;
    // Under a virtual clock only its driver knows when it moves: look again in a millisecond.
    if (base::usingVirtualClock()) return 1;
    const double wait = std::ceil((c.paced->nextDate() - base::now()) * 1000);
    timeout = std::min(timeout, static_cast<int>(std::max(0.0, wait)));
  }
  return timeout;
}

bool HttpServer::flush(Connection& c) {
  bool wantsWrite = false;
  for (;;) {
    while (!c.out.empty()) {
      ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) return false;
      c.out.erase(0, static_cast<size_t>(n));
    }
    if (!c.out.empty()) {
      wantsWrite = true;
      break;
    }
    if (!c.paced) break;
    if (!c.paced->started()) c.paced->begin();
    const uint64_t before = c.paced->sent();
    const PacedBody::Pump pumped = c.paced->pump(c.fd);
    if (c.paced->sent() != before) c.lastActive = std::chrono::steady_clock::now();
    c.pacedWaiting = pumped == PacedBody::Pump::Waiting;
    if (pumped == PacedBody::Pump::Failed) return false;
    if (pumped == PacedBody::Pump::Blocked) wantsWrite = true;
    if (pumped != PacedBody::Pump::Done) break;
    c.paced.reset();
    pacedFds_.erase(c.fd);
    // The requests that came in behind the paced one.
    answer(c);
    noteHead(c);
  }
  // A connection that ends after its queued bytes reads nothing more, so a peer that has closed
  // its side cannot keep the loop busy; nor does one sending a paced body (only its hang-up counts).
  uint32_t interest = c.closeAfterSend ? 0u : c.paced ? uint32_t{EPOLLRDHUP} : uint32_t{EPOLLIN | EPOLLRDHUP};
  if (wantsWrite || (c.closeAfterSend && !c.paced)) interest |= EPOLLOUT;
  if (interest != c.interest) {
    epoll_event event{};
    event.events = interest;
    event.data.fd = c.fd;
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, c.fd, &event);
    c.interest = interest;
  }
  return wantsWrite || c.paced || !c.closeAfterSend;
}

bool HttpServer::onReadable(Connection& c) {
  bool peerClosed = false;
  // Reads at most a bounded amount per turn, so one fast sender cannot starve the others.
  for (int turn = 0; turn < 16 && !c.closeAfterSend; ++turn) {
    char chunk[16384];
    ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      peerClosed = true;
      break;
    }
    c.in.append(chunk, static_cast<size_t>(n));
    if (c.in.size() > kMaxHeadBytes + kMaxBodyBytes) {
      // Behind a paced body nothing is answered yet: that much more ends the connection after it.
      if (c.paced) c.closeAfterSend = true;
      break;
    }
  }
  answer(c);
  // A peer that has closed its side gets what is queued, then the connection ends.
  if (peerClosed) c.closeAfterSend = true;
  noteHead(c);
  return flush(c);
}

void HttpServer::noteHead(Connection& c) {
  const bool inHead =
      !c.in.empty() && !c.paced && !c.closeAfterSend && c.in.find("\r\n\r\n") == std::string::npos;
  if (!inHead)
    c.headSince.reset();
  else if (!c.headSince)
    c.headSince = std::chrono::steady_clock::now();
}

void HttpServer::answer(Connection& c) {
  // Answers every complete request; a client that pipelines waits for the answers in order.
  while (!c.closeAfterSend && !c.paced && !stopping_) {
    HttpRequest request;
    RequestRead read = readRequest(c.in, &request);
    if (read.state == RequestRead::State::NeedMore) break;
    if (read.state == RequestRead::State::Refused) {
      base::logf(base::LogLevel::Warning, "hotspot: refused a request on port %d: %@", port_, read.message);
      HttpResponse reply = HttpResponse::json(
          read.status, base::format("{\"status\":%d,\"message\":\"%@\"}", read.status, read.message));
      c.out += base::format(
          "HTTP/1.1 %d %s\r\nContent-Type: application/json; charset=utf-8\r\n"
          "Content-Length: %zu\r\nConnection: close\r\n\r\n",
          reply.status, reasonPhrase(reply.status), reply.body.size());
      c.out += reply.body;
      c.closeAfterSend = true;
      break;
    }
    c.in.erase(0, read.consumed);
    HttpResponse response;
    try {
      response = handler_(request);
    } catch (const std::exception& e) {
      base::logf(base::LogLevel::Error, "hotspot: handler failed: %s", e.what());
      response = HttpResponse::json(500, "{\"status\":500,\"message\":\"internal error\"}");
    }
    if (response.hangUp) {
      c.closeAfterSend = true;
      break;
    }
    bool close = false;
    c.out += responseBytes(request, response, &close);
    if (close) c.closeAfterSend = true;
    if (response.paced && request.method != "HEAD") {
      c.paced = std::move(response.paced);
      c.pacedWaiting = false;
      pacedFds_.insert(c.fd);
    }
  }
}

namespace {

// Parses the head (request line and header lines, without the blank line).
std::optional<ReadFailure> parseHead(std::string_view head, HttpRequest& out) {
  size_t lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
    return ReadFailure{400, "bad request line"};
  out.method = std::string(line.substr(0, sp1));
  out.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  out.version = std::string(line.substr(sp2 + 1));
  if (out.method.empty() || out.target.empty() || out.target[0] != '/')
    return ReadFailure{400, "bad request line"};
  for (char c : out.method)
    if (!isTokenChar(c)) return ReadFailure{400, "bad method"};
  if (out.version != "HTTP/1.1" && out.version != "HTTP/1.0") return ReadFailure{400, "bad version"};
  size_t q = out.target.find('?');
  out.path = out.target.substr(0, q);
  out.query = q == std::string::npos ? std::string() : out.target.substr(q + 1);

  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    size_t end = rest.find("\r\n");
    std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) return ReadFailure{400, "bad header line"};
    std::string_view name = field.substr(0, colon);
    for (char c : name)
      if (!isTokenChar(c)) return ReadFailure{400, "bad header name"};
    // One blank after the colon is the separator; anything beyond it is kept, so a value that
    // begins with a blank arrives as it was sent.
    std::string_view value = field.substr(colon + 1);
    if (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    for (char c : value)
      if (c == '\0' || c == '\r' || c == '\n') return ReadFailure{400, "bad header value"};
    if (out.headers.size() >= HttpServer::kMaxHeaderCount) return ReadFailure{400, "too many headers"};
    out.headers.emplace_back(std::string(name), std::string(value));
  }
  return std::nullopt;
}

}  // namespace

RequestRead readRequest(std::string_view bytes, HttpRequest* out) {
  auto refuse = [](int status, std::string message) {
    RequestRead r;
    r.state = RequestRead::State::Refused;
    r.status = status;
    r.message = std::move(message);
    return r;
  };
  size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) {
    if (bytes.size() > HttpServer::kMaxHeadBytes) return refuse(400, "request head too large");
    return {};
  }
  if (headEnd > HttpServer::kMaxHeadBytes) return refuse(400, "request head too large");
  HttpRequest request;
  if (auto failure = parseHead(bytes.substr(0, headEnd), request))
    return refuse(failure->status, failure->message);
  if (request.header("Transfer-Encoding")) return refuse(501, "chunked bodies are not accepted");
  size_t length = 0;
  if (auto text = request.header("Content-Length")) {
    if (text->empty() || text->find_first_not_of("0123456789") != std::string::npos)
      return refuse(400, "bad Content-Length");
    // A length of more digits than a size holds is as much too large as one just over the bound.
    const size_t digits = text->size() - std::min(text->find_first_not_of('0'), text->size());
    if (digits > 9 || (length = std::stoul(*text)) > HttpServer::kMaxBodyBytes)
      return refuse(413, "body too large");
  }
  size_t start = headEnd + 4;
  if (bytes.size() - start < length) return {};
  request.body = std::string(bytes.substr(start, length));
  *out = std::move(request);
  RequestRead done;
  done.state = RequestRead::State::Done;
  done.consumed = start + length;
  return done;
}

std::string responseBytes(const HttpRequest& request, const HttpResponse& response, bool* close) {
  auto connectionHeader = request.header("Connection");
  *close = request.version == "HTTP/1.0" ||
           (connectionHeader && base::equalsIgnoringASCIICase(*connectionHeader, "close"));
  std::string bytes = base::format("HTTP/1.1 %d %s\r\n", response.status, reasonPhrase(response.status));
  for (const auto& [name, value] : response.headers) bytes += base::format("%@: %@\r\n", name, value);
  // A paced body follows these bytes (see HttpServer::flush); its size is the length.
  bytes += base::format(
      "Content-Length: %llu\r\n",
      static_cast<unsigned long long>(response.paced ? response.paced->size() : response.body.size()));
  if (*close) bytes += "Connection: close\r\n";
  bytes += "\r\n";
  if (request.method != "HEAD" && !response.paced) bytes += response.body;
  return bytes;
}

}  // namespace hotspot
