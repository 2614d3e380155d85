#include "tools/hotspot/http_server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"
#include "tests/support/loopback_ports.h"
#include "tests/tools/hotspot/raw_client.h"
#include "tools/hotspot/paced_body.h"

namespace {

using hotspot::HttpRequest;
using hotspot::HttpResponse;
using hotspot::HttpServer;

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start(0)); }
  std::mutex mu;
  std::vector<HttpRequest> seen;
  HttpServer server{[this](const HttpRequest& r) {
    std::lock_guard lock(mu);
    seen.push_back(r);
    return HttpResponse::text(200, "body:" + r.body);
  }};
};

TEST_F(HttpServerTest, KeepsWireOrderAndServesKeptAliveRequests) {
  std::string reply = hotspottest::exchange(server.port(),
                                            "POST /a/b?x=1&y=%20 HTTP/1.1\r\nHost: h\r\nZ-Last: "
                                            "1\r\nauthorization:  APIV3 k=v \r\nContent-Length: 3\r\n\r\nabc"
                                            "GET /second HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(reply,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 8\r\n\r\nbody:abc"
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\nConnection: "
            "close\r\n"
            "\r\nbody:");
  std::lock_guard lock(mu);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/a/b");
  EXPECT_EQ(seen[0].query, "x=1&y=%20");
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Host", "h"}, {"Z-Last", "1"}, {"authorization", " APIV3 k=v"}, {"Content-Length", "3"}};
  EXPECT_EQ(seen[0].headers, headers);
  EXPECT_EQ(seen[0].header("AUTHORIZATION"), " APIV3 k=v");
  EXPECT_EQ(seen[1].target, "/second");
}

TEST_F(HttpServerTest, MalformedOrOversizedRequestsAreRefused) {
  struct Case {
    std::string request;
    const char* statusLine;
  } cases[] = {
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 "},
      {"GET nopath HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
      {"GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 400 "},
      {"GET / HTTP/1.1\r\nno colon\r\n\r\n", "HTTP/1.1 400 "},
      {"GET / HTTP/1.1\r\n folded: x\r\n\r\n", "HTTP/1.1 400 "},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 400 "},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999\r\n\r\n", "HTTP/1.1 413 "},
      {"POST / HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n", "HTTP/1.1 400 "},
      {"POST / HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n", "HTTP/1.1 413 "},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 501 "},
      {"GET / HTTP/1.1\r\nX: " + std::string(HttpServer::kMaxHeadBytes + 10, 'a') + "\r\n\r\n",
       "HTTP/1.1 400 "},
      {[] {
         std::string r = "GET / HTTP/1.1\r\n";
         for (size_t i = 0; i <= HttpServer::kMaxHeaderCount; ++i) r += "X-H: 1\r\n";
         return r + "\r\n";
       }(),
       "HTTP/1.1 400 "},
  };
  for (const auto& c : cases) {
    std::string reply = hotspottest::exchange(server.port(), c.request);
    EXPECT_EQ(reply.rfind(c.statusLine, 0), 0u) << c.request.substr(0, 60) << " -> " << reply.substr(0, 40);
    EXPECT_NE(reply.find("\"status\":"), std::string::npos) << c.request.substr(0, 60);
  }
  std::lock_guard lock(mu);
  EXPECT_TRUE(seen.empty());
}

// Idle clients cost the server a descriptor each, not a thread: hundreds of them leave it serving.
TEST_F(HttpServerTest, ManyIdleConnectionsDoNotStopTheServer) {
  std::vector<int> idle;
  for (int i = 0; i < 400; ++i) {
    int fd = testsupport::connectToLoopback(server.port());
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
    if (i % 2) {
      ASSERT_GT(::send(fd, "GET / HT", 8, MSG_NOSIGNAL), 0);  // half a head
    }
  }
  std::string reply = hotspottest::exchange(server.port(),
                                            "POST / HTTP/1.1\r\nConnection: close\r\n"
                                            "Content-Length: 2\r\n\r\nok");
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("body:ok"), std::string::npos);
  server.stop();
  for (int fd : idle) {
    char c;
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_LE(::recv(fd, &c, 1, 0), 0);
    ::close(fd);
  }
}

int connectTo(int port) {
  return testsupport::connectToLoopback(port);
}

// Room for the test's clients and the server's side of them in this one process.
void raiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GE(limit.rlim_cur, wanted) << "the hard limit of descriptors is too low for this test";
}

// How long a new client may wait for its reply: the reply ends the wait, so the bound only matters
// when the server never answers, and a loaded machine may take seconds to get there.
constexpr std::chrono::seconds kReplyDeadline{30};

// Sends a whole request on a fresh connection and waits, until the deadline, for a whole reply;
// `meanwhile` runs between the waits. The reply, empty when none came.
std::string answeredBy(int port, std::chrono::steady_clock::time_point deadline,
                       const std::function<void()>& meanwhile) {
  int fd = connectTo(port);
  if (fd < 0) return {};
  const std::string request = "GET /normal HTTP/1.1\r\nConnection: close\r\n\r\n";
  std::string reply;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) == 1) {
        char buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
      }
      meanwhile();
    }
  }
  ::close(fd);
  return reply;
}

// Clients that trickle a request head line by line, each line well within the head's time-out,
// do not keep the port from serving: the head's time-out runs from its first byte, and a new
// client waits in the backlog until one of them is closed.
TEST(HttpServerLimits, SlowClientsDoNotHoldThePort) {
  raiseDescriptorLimit(4096);
  const auto headerTimeout = std::chrono::milliseconds(300);
  HttpServer server{[](const HttpRequest& r) { return HttpResponse::text(200, "at " + r.path); },
                    {1000, headerTimeout}};
  ASSERT_TRUE(server.start(0));
  const std::string head = "GET / HTTP/1.1\r\nX-Line: 0\r\n", line = "X-Line: 1\r\n";
  std::vector<int> slow;
  for (int i = 0; i < 1000; ++i) {
    int fd = connectTo(server.port());
    ASSERT_GE(fd, 0) << i;
    slow.push_back(fd);
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size())) << i;
  }
  auto lastLine = std::chrono::steady_clock::now();
  const std::string reply = answeredBy(server.port(), std::chrono::steady_clock::now() + kReplyDeadline, [&] {
    if (std::chrono::steady_clock::now() - lastLine < headerTimeout / 3) return;
    lastLine = std::chrono::steady_clock::now();
    for (int fd : slow) (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  });
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("at /normal"), std::string::npos) << reply;
  server.stop();
  for (int fd : slow) ::close(fd);
}

// Past the limit, idle connections make room for new clients, the one quiet longest first.
TEST(HttpServerLimits, IdleClientsMakeRoomOldestFirst) {
  raiseDescriptorLimit(4096);
  HttpServer server{[](const HttpRequest& r) { return HttpResponse::text(200, "at " + r.path); }};
  ASSERT_TRUE(server.start(0));
  std::vector<int> idle;
  for (int i = 0; i < 2000; ++i) {
    int fd = connectTo(server.port());
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  const std::string reply =
      answeredBy(server.port(), std::chrono::steady_clock::now() + kReplyDeadline, [] {});
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("at /normal"), std::string::npos) << reply;
  // The oldest was closed; the newest is still open.
  char c;
  pollfd first{idle.front(), POLLIN, 0};
  ASSERT_EQ(::poll(&first, 1, 10000), 1);
  EXPECT_LE(::recv(idle.front(), &c, 1, 0), 0);
  EXPECT_EQ(::recv(idle.back(), &c, 1, MSG_DONTWAIT), -1);
  EXPECT_EQ(errno, EAGAIN);
  server.stop();
  for (int fd : idle) ::close(fd);
}

// A request may arrive in any number of pieces; pipelined requests are answered in order.
TEST(HttpRequestReader, PiecesAndPipelines) {
  const std::string two = "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /b?q HTTP/1.0\r\n\r\n";
  for (size_t cut = 0; cut < 42; ++cut) {
    HttpRequest r;
    auto read = hotspot::readRequest(std::string_view(two).substr(0, cut), &r);
    EXPECT_EQ(read.state, hotspot::RequestRead::State::NeedMore) << cut;
  }
  HttpRequest first, second;
  auto read = hotspot::readRequest(two, &first);
  ASSERT_EQ(read.state, hotspot::RequestRead::State::Done);
  EXPECT_EQ(first.body, "abc");
  auto next = hotspot::readRequest(std::string_view(two).substr(read.consumed), &second);
  ASSERT_EQ(next.state, hotspot::RequestRead::State::Done);
  EXPECT_EQ(next.consumed, two.size() - read.consumed);
  EXPECT_EQ(second.path, "/b");
  bool close = false;
  EXPECT_EQ(hotspot::responseBytes(second, HttpResponse::text(404, "x"), &close),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 1\r\n"
            "Connection: close\r\n\r\nx");
  EXPECT_TRUE(close);
}

TEST_F(HttpServerTest, StopEndsConnectionsWaitingForARequest) {
  // A kept-alive connection (one request answered) that then sends half a head: stop() must not
  // wait for the rest, and the client sees the connection end.
  int fd = testsupport::connectToLoopback(server.port());
  ASSERT_GE(fd, 0);
  std::string first = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_EQ(::send(fd, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
  char buffer[512];
  ASSERT_GT(::recv(fd, buffer, sizeof buffer, 0), 0);
  ASSERT_GT(::send(fd, "GET / HT", 8, MSG_NOSIGNAL), 0);
  server.stop();
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  EXPECT_LE(::recv(fd, buffer, sizeof buffer, 0), 0);
  ::close(fd);
}

// The loop sends a paced body by its schedule on the process clock while it answers other
// connections at once; a request pipelined behind the paced one is answered after it.
TEST(HttpServerPaced, APacedBodyKeepsItsScheduleWithoutHoldingUpOthers) {
  base::VirtualClock clock;
  auto body = std::make_shared<hotspot::PacedBody>(1000, 500);  // slices of 10 bytes
  HttpServer server{[&](const HttpRequest& r) {
    HttpResponse response = HttpResponse::text(200, "at " + r.path);
    if (r.path == "/slow") response.paced = body;
    return response;
  }};
  ASSERT_TRUE(server.start(0));
  auto waitFor = [](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return done();
  };
  int fd = testsupport::connectToLoopback(server.port());
  ASSERT_GE(fd, 0);
  const std::string requests = "GET /slow HTTP/1.1\r\n\r\nGET /after HTTP/1.1\r\n\r\n";
  ASSERT_EQ(::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(requests.size()));
  ASSERT_TRUE(waitFor([&] { return body->sent() == 10; })) << body->sent();

  // The clock stands still: the paced body waits for its next slice, and another client is served.
  std::string other =
      hotspottest::exchange(server.port(), "GET /quick HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_NE(other.find("at /quick"), std::string::npos) << other;
  EXPECT_EQ(body->sent(), 10u);
  clock.advance(0.0201);
  ASSERT_TRUE(waitFor([&] { return body->sent() == 20; })) << body->sent();
  clock.advance(2);
  ASSERT_TRUE(waitFor([&] { return body->ended(); }));
  EXPECT_EQ(body->sent(), 1000u);

  std::string received;
  ASSERT_TRUE(waitFor([&] {
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) received.append(buffer, static_cast<size_t>(n));
    return received.find("at /after") != std::string::npos;
  })) << received.size();
  const size_t head = received.find("\r\n\r\n");
  ASSERT_NE(head, std::string::npos);
  EXPECT_NE(received.substr(0, head).find("Content-Length: 1000"), std::string::npos)
      << received.substr(0, head);
  EXPECT_EQ(received.find("HTTP/1.1 200 OK", head), head + 4 + 1000);
  ::close(fd);
}

}  // namespace
