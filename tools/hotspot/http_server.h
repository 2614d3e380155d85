#pragma once
// hotspot::HttpServer: a small HTTP/1.1 server on 127.0.0.1 for the loopback hotspot world.
//
// It keeps what a client sent as it came on the wire: the request line, the header lines in their
// order and spelling, and the body, so that tests can check the exact form of a call. Requests
// are read with bounds (head, header count, body); anything malformed or too large is answered
// with 400, 413 or 501 and the connection closes. Chunked request bodies are not accepted.
//
// Threads: one accept thread and one thread per connection; the handler is called on the
// connection's thread, so it must be thread-safe. stop() (or the destructor) wakes and joins every
// thread; no handler runs after it returns.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace hotspot {

class PacedBody;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target before "?", still escaped
  std::string query;   // the text after the first "?", still escaped; empty without one
  std::string version;
  // Wire order and spelling; a value loses the one blank after the colon and trailing blanks.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of the header (names compare without case); none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A body sent at a set pace instead of `body` (its size is the Content-Length); see paced_body.h.
  std::shared_ptr<PacedBody> paced = nullptr;

  // A JSON body with "Content-Type: application/json; charset=utf-8".
  static HttpResponse json(int status, std::string body);
  static HttpResponse text(int status, std::string body,
                           std::string contentType = "text/plain; charset=utf-8");
};

// The reason phrase of a status code ("OK", "Found"); "Unknown" for codes without one here.
const char* reasonPhrase(int status);

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  static constexpr size_t kMaxHeadBytes = 64 * 1024;
  static constexpr size_t kMaxHeaderCount = 100;
  static constexpr size_t kMaxBodyBytes = 1024 * 1024;

  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on 127.0.0.1:port (0: a port the system picks). False (and the reason) on failure.
  bool start(int port = 0, std::string* error = nullptr);
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string origin() const;

 private:
  struct Connection;
  void acceptLoop();
  void serve(const std::shared_ptr<Connection>& connection);
  void reapFinished();

  Handler handler_;
  int listenFd_ = -1;
  int wakeFd_ = -1;  // an eventfd: readable once stop() has begun
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex mu_;
  std::vector<std::shared_ptr<Connection>> connections_;
};

}  // namespace hotspot
