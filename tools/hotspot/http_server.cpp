#include "tools/hotspot/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/format.h"
#include "platform/base/log.h"
#include "tools/hotspot/paced_body.h"

namespace hotspot {

namespace {

// A connection that stays silent this long is closed.
constexpr int kIdleMilliseconds = 30000;

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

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
    if (equalsNoCase(n, name)) return v;
  return std::nullopt;
}

HttpResponse HttpResponse::json(int status, std::string body) {
  return {status, {{"Content-Type", "application/json; charset=utf-8"}}, std::move(body)};
}

HttpResponse HttpResponse::text(int status, std::string body, std::string contentType) {
  return {status, {{"Content-Type", std::move(contentType)}}, std::move(body)};
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    default:
      return "Unknown";
  }
}

struct HttpServer::Connection {
  int fd = -1;
  std::thread thread;
  std::atomic<bool> done{false};
  std::string buffer;  // bytes read past the last request
};

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {}

HttpServer::~HttpServer() {
  stop();
}

std::string HttpServer::origin() const {
  return base::format("http://127.0.0.1:%d", port_);
}

bool HttpServer::start(int port, std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = base::format("%s: %s", what, std::strerror(errno));
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
    return false;
  };
  if (listenFd_ >= 0) return true;
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail("socket");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind");
  if (::listen(listenFd_, 64) != 0) return fail("listen");
  socklen_t len = sizeof addr;
  if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail("getsockname");
  port_ = ntohs(addr.sin_port);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return fail("eventfd");
  stopping_ = false;
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

void HttpServer::stop() {
  if (listenFd_ < 0) return;
  stopping_ = true;
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard lock(mu_);
    connections.swap(connections_);
  }
  for (auto& c : connections) {
    ::shutdown(c->fd, SHUT_RDWR);
    if (c->thread.joinable()) c->thread.join();
    ::close(c->fd);
  }
  ::close(listenFd_);
  ::close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
}

void HttpServer::reapFinished() {
  std::vector<std::shared_ptr<Connection>> finished;
  {
    std::lock_guard lock(mu_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->done) {
        finished.push_back(*it);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) {
    if (c->thread.joinable()) c->thread.join();
    ::close(c->fd);
  }
}

void HttpServer::acceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int ready = ::poll(fds, 2, 1000);
    reapFinished();
    if (ready < 0 && errno != EINTR) break;
    if (stopping_ || (fds[1].revents & POLLIN)) break;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    std::lock_guard lock(mu_);
    connections_.push_back(connection);
    connection->thread = std::thread([this, connection] {
      serve(connection);
      // The peer sees the end now; the descriptor itself is closed when the thread is joined.
      ::shutdown(connection->fd, SHUT_RDWR);
      connection->done = true;
    });
  }
}

namespace {

// Reads more bytes into `buffer`; false when the peer closed, the server stops or the line is idle.
bool readMore(int fd, int wakeFd, std::string& buffer) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int ready = ::poll(fds, 2, kIdleMilliseconds);
  if (ready <= 0 || (fds[1].revents & POLLIN)) return false;
  char chunk[16384];
  ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(n));
  return true;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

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

void HttpServer::serve(const std::shared_ptr<Connection>& c) {
  for (;;) {
    HttpRequest request;
    std::optional<ReadFailure> failure;
    size_t headEnd;
    while ((headEnd = c->buffer.find("\r\n\r\n")) == std::string::npos) {
      if (c->buffer.size() > kMaxHeadBytes) {
        failure = ReadFailure{400, "request head too large"};
        break;
      }
      if (!readMore(c->fd, wakeFd_, c->buffer)) return;
    }
    if (!failure && headEnd > kMaxHeadBytes) failure = ReadFailure{400, "request head too large"};
    if (!failure) failure = parseHead(std::string_view(c->buffer).substr(0, headEnd), request);
    size_t length = 0;
    if (!failure) {
      c->buffer.erase(0, headEnd + 4);
      if (request.header("Transfer-Encoding")) failure = ReadFailure{501, "chunked bodies are not accepted"};
    }
    if (!failure) {
      if (auto text = request.header("Content-Length")) {
        if (text->empty() || text->size() > 9 || text->find_first_not_of("0123456789") != std::string::npos)
          failure = ReadFailure{400, "bad Content-Length"};
        else if ((length = std::stoul(*text)) > kMaxBodyBytes)
          failure = ReadFailure{413, "body too large"};
      }
    }
    if (failure) {
      base::logf(base::LogLevel::Warning, "hotspot: refused a request on port %d: %@", port_,
                 failure->message);
      auto reply = HttpResponse::json(failure->status, base::format("{\"status\":%d,\"message\":\"%@\"}",
                                                                    failure->status, failure->message));
      std::string bytes = base::format(
          "HTTP/1.1 %d %s\r\nContent-Type: application/json; charset=utf-8\r\n"
          "Content-Length: %zu\r\nConnection: close\r\n\r\n",
          reply.status, reasonPhrase(reply.status), reply.body.size());
      sendAll(c->fd, bytes + reply.body);
      return;
    }
    while (c->buffer.size() < length)
      if (!readMore(c->fd, wakeFd_, c->buffer)) return;
    request.body = c->buffer.substr(0, length);
    c->buffer.erase(0, length);

    HttpResponse response;
    try {
      response = handler_(request);
    } catch (const std::exception& e) {
      base::logf(base::LogLevel::Error, "hotspot: handler failed: %s", e.what());
      response = HttpResponse::json(500, "{\"status\":500,\"message\":\"internal error\"}");
    }
    auto connectionHeader = request.header("Connection");
    bool close =
        request.version == "HTTP/1.0" || (connectionHeader && equalsNoCase(*connectionHeader, "close"));
    std::string bytes = base::format("HTTP/1.1 %d %s\r\n", response.status, reasonPhrase(response.status));
    for (const auto& [name, value] : response.headers) bytes += base::format("%@: %@\r\n", name, value);
    const bool paced = response.paced && request.method != "HEAD";
    bytes += base::format(
        "Content-Length: %llu\r\n",
        static_cast<unsigned long long>(response.paced ? response.paced->size() : response.body.size()));
    if (close) bytes += "Connection: close\r\n";
    bytes += "\r\n";
    if (request.method != "HEAD" && !response.paced) bytes += response.body;
    if (!sendAll(c->fd, bytes)) return;
    if (paced && !response.paced->send(c->fd, wakeFd_)) return;
    if (close || stopping_) return;
  }
}

}  // namespace hotspot
