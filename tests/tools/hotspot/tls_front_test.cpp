// The TLS front before a world host: a client that goes away mid-connection ends only its relay,
// never the process (a write to the gone peer must not raise SIGPIPE); idle and slow clients do not
// hold the host, and many clients at once lose no request.
#include "tools/hotspot/tls_front.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_ports.h"
#include "tests/support/temp_dir.h"
#include "tools/hotspot/http_server.h"

namespace hotspot {
namespace {

TEST(TlsFrontTest, AClientResettingAfterTheHandshakeEndsOnlyItsRelay) {
  testsupport::TempDir folder{"lw-tls-front"};
  std::string why;
  auto identity = TlsIdentity::make(folder.str(), &why);
  ASSERT_TRUE(identity) << why;
  HttpServer server([](const HttpRequest&) { return HttpResponse::text(200, std::string(200000, 'x')); });
  ASSERT_TRUE(server.start(0, &why)) << why;
  TlsFront front;
  ASSERT_TRUE(front.start(*identity, server.port(), &why)) << why;

  for (int round = 0; round < 3; ++round) {
    int fd = testsupport::connectToLoopback(front.port());
    ASSERT_GE(fd, 0);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    ASSERT_EQ(SSL_connect(ssl), 1);
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(SSL_write(ssl, request.data(), static_cast<int>(request.size())),
              static_cast<int>(request.size()));
    // Gone at once, with a reset: the front still has the large reply and its close to write.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
    SSL_free(ssl);
    SSL_CTX_free(context);
  }
  // stop() joins every relay: each has ended by itself and the process is still here.
  front.stop();
  server.stop();
  SUCCEED();
}

// A front with these limits before a server answering "ok".
class LimitedFront : public ::testing::Test {
 protected:
  void start(TlsFrontLimits limits) {
    // A client writing to a connection the front closed gets an error, not the signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::string why;
    auto made = TlsIdentity::make(folder_.str(), &why);
    ASSERT_TRUE(made) << why;
    identity_ = *made;
    ASSERT_TRUE(server_.start(0, &why)) << why;
    front_ = std::make_unique<TlsFront>(limits);
    ASSERT_TRUE(front_->start(identity_, server_.port(), &why)) << why;
  }
  // A TLS exchange of one request; the reply's status line, or what went wrong. Every wait of the
  // client has a deadline.
  std::string exchange() {
    int fd = testsupport::connectToLoopback(front_->port());
    if (fd < 0) return "no connection";
    timeval limit{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    std::string out = "no handshake";
    if (SSL_connect(ssl) == 1) {
      const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
      SSL_write(ssl, request.data(), static_cast<int>(request.size()));
      char reply[64] = {};
      const int n = SSL_read(ssl, reply, sizeof reply - 1);
      out = n > 0 ? std::string(reply, static_cast<size_t>(n)).substr(0, 15) : "no reply";
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(fd);
    return out;
  }

  testsupport::TempDir folder_{"lw-tls-front"};
  TlsIdentity identity_;
  HttpServer server_{[](const HttpRequest&) { return HttpResponse::text(200, "ok"); }};
  std::unique_ptr<TlsFront> front_;
};

// A TLS client of the front that keeps its connection between requests. Every wait has a deadline.
class TlsClient {
 public:
  explicit TlsClient(int port) : fd_(testsupport::connectToLoopback(port)) {
    if (fd_ < 0) return;
    timeval limit{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    context_ = SSL_CTX_new(TLS_client_method());
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
  }
  ~TlsClient() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    if (fd_ >= 0) ::close(fd_);
  }
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  bool handshake() { return ssl_ && SSL_connect(ssl_) == 1; }
  // One request and its whole reply: the reply's status line, or "" when the connection ended first.
  std::string exchange() {
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (SSL_write(ssl_, request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size()))
      return "";
    std::string reply;
    char buffer[4096];
    for (;;) {
      const size_t head = reply.find("\r\n\r\n");
      if (head != std::string::npos) {
        const size_t field = reply.find("Content-Length: ");
        const size_t length = field < head ? std::stoul(reply.substr(field + 16)) : 0;
        if (reply.size() >= head + 4 + length) return reply.substr(0, reply.find("\r\n"));
      }
      const int n = SSL_read(ssl_, buffer, sizeof buffer);
      if (n <= 0) return "";
      reply.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
};

// Many more clients than the front holds at once, each with several requests kept alive: every
// request is answered. A client in its handshake or with its request on the way is never cut; a
// connection closed while idle between requests is what any kept-alive connection may meet, and its
// client asks again on a new one, as HTTP clients do. A request on a new connection has no second try.
TEST_F(LimitedFront, ManyConcurrentClientsAreAllAnswered) {
  // Every client sends its hello at once; however slow the machine, none is taken for a silent one.
  start({8, std::chrono::seconds(60), std::chrono::seconds(60)});
  constexpr int kClients = 40, kRequests = 5;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      std::unique_ptr<TlsClient> client;
      bool reused = false;
      for (int i = 0; i < kRequests; ++i) {
        for (;;) {
          if (!client) {
            client = std::make_unique<TlsClient>(front_->port());
            reused = false;
            if (!client->handshake()) break;
          }
          if (client->exchange() == "HTTP/1.1 200 OK") {
            ++answered;
            reused = true;
            break;
          }
          client.reset();
          if (!reused) break;
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered, kClients * kRequests);
}

// Past the limit, the connection idle between requests that has been quiet longest is closed for a
// new client, before one that has not begun its handshake, long before its deadline.
TEST_F(LimitedFront, OnlyConnectionsIdleBetweenRequestsMakeRoom) {
  start({4, std::chrono::minutes(10)});
  TlsClient handshaking(front_->port());  // the oldest: connected, its hello not sent yet
  std::vector<std::unique_ptr<TlsClient>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<TlsClient>(front_->port()));
    ASSERT_TRUE(idle.back()->handshake()) << i;
    ASSERT_EQ(idle.back()->exchange(), "HTTP/1.1 200 OK") << i;
  }
  EXPECT_EQ(exchange(), "HTTP/1.1 200 OK");
  EXPECT_EQ(idle[0]->exchange(), "");  // closed to make room
  EXPECT_TRUE(handshaking.handshake());
  EXPECT_EQ(handshaking.exchange(), "HTTP/1.1 200 OK");
  for (int i = 1; i < 3; ++i) EXPECT_EQ(idle[i]->exchange(), "HTTP/1.1 200 OK") << i;
}

// Connections that never begin a handshake hold no slot past their grace: with every slot held by
// them, a new client is served in the place of the oldest, and the others stay.
TEST_F(LimitedFront, ConnectionsSilentSinceTheirAcceptMakeRoom) {
  start({4, std::chrono::minutes(10), std::chrono::milliseconds(0)});
  std::vector<int> silent;
  for (int i = 0; i < 4; ++i) {
    silent.push_back(testsupport::connectToLoopback(front_->port()));
    ASSERT_GE(silent.back(), 0);
  }
  EXPECT_EQ(exchange(), "HTTP/1.1 200 OK");
  timeval limit{60, 0};
  ::setsockopt(silent[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte;
  EXPECT_EQ(::recv(silent[0], &byte, 1, 0), 0) << "the oldest is closed";
  for (size_t i = 1; i < silent.size(); ++i) {
    EXPECT_EQ(::recv(silent[i], &byte, 1, MSG_DONTWAIT), -1) << i;
    EXPECT_EQ(errno, EAGAIN) << i;
  }
  for (int fd : silent) ::close(fd);
}

// A handshake trickling in a byte at a time ends at its deadline, whatever the pace.
TEST_F(LimitedFront, AHandshakeTricklingInEndsAtItsDeadline) {
  // Long enough for an honest handshake on a busy machine, far shorter than the trickle.
  start({4, std::chrono::seconds(2)});
  int fd = testsupport::connectToLoopback(front_->port());
  ASSERT_GE(fd, 0);
  // The start of a ClientHello record, then its body a byte at a time.
  const std::string hello =
      std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(500, '\x01');
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool closed = false;
  for (size_t sent = 0; !closed && sent < hello.size() && std::chrono::steady_clock::now() < giveUp; ++sent) {
    if (::send(fd, hello.data() + sent, 1, MSG_NOSIGNAL) != 1) {
      closed = true;
      break;
    }
    // The pace: a byte each 100 ms unless the front ends the connection first.
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 100) > 0) closed = true;  // an alert or the end
  }
  EXPECT_TRUE(closed) << "the front waited for the whole trickle";
  ::close(fd);
  // The front still serves.
  EXPECT_EQ(exchange(), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace hotspot
