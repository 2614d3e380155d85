#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for tests that need exact
// control of the wire: what is sent, when, and when the connection ends. Optionally TLS.
//
// Two ways to drive it, mixable:
//  - Connection scripts. The n-th accepted connection runs the n-th script added (a list of steps:
//    read a request, send bytes, send a reply computed from the request, wait for a gate the test
//    opens, signal the test, close, reset, wait for the client to close). When a connection ends,
//    for whatever reason, the server signals "closed:<n>" (n counts from 0).
//  - A handler. Connections without a script serve requests in a loop: each request read is
//    answered with the bytes the handler returns (none: the connection is cut without an answer, as
//    a hotspot cuts it once the request passed); the connection closes after
//    `maxRequestsPerConnection` requests (0: never), when the reply says "Connection: close", or
//    when the client closes.
// Connections with neither a script nor a handler are closed at once.
//
// Every connection runs on a thread of its own with blocking I/O; the destructor stops everything
// (waking blocked reads) and joins. Each server-side wait gives up after 10 s so a broken test cannot
// hang. Requests read are recorded (with their connection number) for the test to inspect.

#include <condition_variable>
#include <cstddef>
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

namespace testsupport {

struct ReceivedRequest {
  size_t connection = 0;  // 0 for the first accepted connection
  std::string method, target, version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // de-chunked
  // The first value for the name (any case); empty when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

class HttpTestServer {
 public:
  using Reply = std::function<std::string(const ReceivedRequest&)>;

  struct Step {
    enum class Kind { ReadRequest, Send, Reply, WaitGate, Signal, Close, Reset, AwaitClose, SendAndClose };
    Kind kind;
    std::string text;  // bytes to send, or a gate or signal name
    Reply make;

    static Step readRequest() { return {Kind::ReadRequest, {}, {}}; }
    static Step send(std::string bytes) { return {Kind::Send, std::move(bytes), {}}; }
    // Sends what `reply` makes of the last request read on this connection.
    static Step reply(Reply make) { return {Kind::Reply, {}, std::move(make)}; }
    static Step waitGate(std::string gate) { return {Kind::WaitGate, std::move(gate), {}}; }
    static Step signal(std::string name) { return {Kind::Signal, std::move(name), {}}; }
    // Ends the connection with a FIN (a TLS close_notify first) or with a reset.
    static Step close() { return {Kind::Close, {}, {}}; }
    static Step reset() { return {Kind::Reset, {}, {}}; }
    // Sends the bytes and the FIN in one segment, so the client finds them and the end of the
    // connection in the same read (plain connections; a few KiB at most).
    static Step sendAndClose(std::string bytes) { return {Kind::SendAndClose, std::move(bytes), {}}; }
    // Reads and drops bytes until the client closes.
    static Step awaitClose() { return {Kind::AwaitClose, {}, {}}; }
  };

  struct TLS {
    std::string certFile, keyFile;
  };

  explicit HttpTestServer(std::optional<TLS> tls = std::nullopt);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>" (https with TLS).
  std::string url(std::string_view path = "/") const;

  void addConnectionScript(std::vector<Step> steps);
  void setHandler(Reply handler, int maxRequestsPerConnection = 0);

  // Opens a gate that scripts wait for (stays open).
  void openGate(const std::string& gate);
  // Waits (real time) until a script signalled `name`.
  bool waitForSignal(const std::string& name, double seconds = 10);
  bool waitForRequests(size_t count, double seconds = 10);
  size_t connectionCount() const;
  std::vector<ReceivedRequest> requests() const;

  // "HTTP/1.1 <status> <reason>" with Content-Length and the given headers, then the body.
  static std::string response(int status, std::string_view body,
                              const std::vector<std::pair<std::string, std::string>>& headers = {});

 private:
  struct Conn;
  void adopt(int fd);
  void serve(std::shared_ptr<Conn> conn, size_t index);
  bool runStep(Conn& c, const Step& step, size_t index, std::optional<ReceivedRequest>& last);
  bool readRequestFrom(Conn& c, size_t index, ReceivedRequest& out);
  void addSignal(const std::string& name);

  base::LoopbackListener listener_;
  int port_ = 0;
  void* sslCtx_ = nullptr;  // SSL_CTX*

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<std::vector<Step>> scripts_;
  Reply handler_;
  int maxPerConnection_ = 0;
  size_t accepted_ = 0;
  std::vector<ReceivedRequest> requests_;
  std::set<std::string> gates_, signals_;
  std::vector<std::shared_ptr<Conn>> conns_;
  std::vector<std::thread> threads_;
};

}  // namespace testsupport
