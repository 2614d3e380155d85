#pragma once
// hotspot::HttpServer: a small HTTP/1.1 server on 127.0.0.1 for the loopback hotspot world.
//
// It keeps what a client sent as it came on the wire: the request line, the header lines in their
// order and spelling, and the body, so that tests can check the exact form of a call. Requests
// are read with bounds (head, header count, body); anything malformed or too large is answered
// with 400, 413 or 501 and the connection closes. Chunked request bodies are not accepted.
//
// Threads: a base::LoopbackListener accepts on its thread and hands each connection to one event
// loop thread (epoll, non-blocking sockets) that reads, parses, calls the handler and writes for
// every connection, so idle or slow clients cost a descriptor and a buffer, never a thread. The
// handler runs on that loop thread (it must not block on this server) and may be called from
// other servers' loops at the same time, so it must be thread-safe. stop() (or the destructor)
// stops accepting, ends every connection and joins; no handler runs after it returns.
//
// Limits (HttpServerLimits): at most maxConnections are open at once; past that, new clients wait
// in the listener's backlog and the idle connection (nothing of a request read, nothing to send)
// that has been quiet longest is closed to make room, or the next one to become idle when none is.
// A request head must be complete within headerTimeout of its first byte, however slowly it
// trickles in; a connection silent for 30 s is closed.
//
// A response may carry a paced body (paced_body.h): the loop sends it slice by slice as its schedule
// falls due, waking for the next slice, so it never holds up the other connections; requests
// pipelined behind it are answered once it has ended.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/loopback_listener.h"
#include "platform/net/http_message.h"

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
  // The connection ends without an answer, as a hotspot that cuts it once the request passed.
  bool hangUp = false;

  // A JSON body with "Content-Type: application/json; charset=utf-8".
  static HttpResponse json(int status, std::string body);
  static HttpResponse text(int status, std::string body,
                           std::string contentType = "text/plain; charset=utf-8");
};

using net::reasonPhrase;

// Reading one request from the bytes a connection has sent so far.
struct RequestRead {
  enum class State { NeedMore, Done, Refused };
  State state = State::NeedMore;
  size_t consumed = 0;  // Done: the request's bytes (head and body)
  int status = 0;       // Refused: the status to answer with (400, 413, 501)
  std::string message;  // Refused: why
};
// Parses the first request in `bytes` into *out, within HttpServer's bounds.
RequestRead readRequest(std::string_view bytes, HttpRequest* out);
// The wire bytes of `response` to `request`; *close tells whether the connection ends after them.
std::string responseBytes(const HttpRequest& request, const HttpResponse& response, bool* close);

struct HttpServerLimits {
  size_t maxConnections = 1000;
  std::chrono::milliseconds headerTimeout{10000};
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  static constexpr size_t kMaxHeadBytes = 64 * 1024;
  static constexpr size_t kMaxHeaderCount = 100;
  static constexpr size_t kMaxBodyBytes = 1024 * 1024;

  explicit HttpServer(Handler handler, HttpServerLimits limits = {});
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
  void loop();
  void adopt(int fd);
  // Reads what the connection has, answers what is complete; false when it is to be closed.
  bool onReadable(Connection& c);
  // Answers the complete requests read so far (none while a paced body is being sent).
  void answer(Connection& c);
  // Sends what is queued, then the paced body as far as it is due; false when it is to be closed.
  bool flush(Connection& c);
  // epoll_wait's timeout: the sweep's interval, or less when a paced body's next slice comes sooner.
  int pacedTimeout() const;
  void closeConnection(int fd);
  // Closes the connections past their time-outs.
  void sweep();
  // How often sweep() runs: a quarter of the head's time-out, at most every second.
  int sweepMilliseconds() const;
  // Starts or ends the head's time-out after a read: it runs while a head is incomplete.
  void noteHead(Connection& c);
  // Closes the idle connection quiet longest, when there is one; false when there is none.
  bool closeOldestIdle();

  Handler handler_;
  HttpServerLimits limits_;
  base::LoopbackListener listener_;
  int epollFd_ = -1;
  int wakeFd_ = -1;  // an eventfd: new connections queued, or stop() begun
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> roomWanted_{false};  // the listener is full and a client waits
  bool roomOwed_ = false;                // the loop's: close the next connection to be idle
  std::thread loopThread_;
  std::mutex mu_;                                           // guards incoming_
  std::vector<int> incoming_;                               // accepted, not yet adopted by the loop
  std::map<int, std::unique_ptr<Connection>> connections_;  // the loop thread's
  std::set<int> pacedFds_;                                  // connections sending a paced body
};

}  // namespace hotspot
