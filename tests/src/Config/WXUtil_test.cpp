// WXUtil::httpSend against a scripted loopback server: what goes on the wire, what comes back, and
// the failures that give none. (The digests are covered with the other ciphers in crypto_test.)
#include "src/Config/WXUtil.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/base/clock.h"
#include "tests/support/http_test_server.h"

namespace {

using testsupport::HttpTestServer;
using Step = HttpTestServer::Step;

constexpr const char* kXml = "<?xml version=\"1.0\"?><xml><name>中文</name></xml>";

TEST(WXUtilHttpSendTest, SendsTheGivenMethodXmlHeadersAndBody) {
  struct Case {
    const char* method;
    const char* body;
  } cases[] = {
      {"POST", kXml},
      {"PUT", kXml},
      // The client would turn these into POST once a body is set; the caller's method is kept.
      {"GET", kXml},
      {"DELETE", "<a/>"},
      {"POST", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + std::string(" ") + c.body);
    HttpTestServer server;
    server.setHandler(
        [](const testsupport::ReceivedRequest&) { return HttpTestServer::response(200, "ok"); });
    auto reply = WXUtil::httpSend(server.url("/pay/unifiedorder?x=1"), c.method, c.body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->str(), "ok");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, "/pay/unifiedorder?x=1");
    EXPECT_EQ(r.header("Content-Type"), "text/xml");
    EXPECT_EQ(r.header("charset"), "UTF-8");
    EXPECT_EQ(r.body, c.body);
    if (*c.body) {
      EXPECT_EQ(r.header("Content-Length"), std::to_string(std::string(c.body).size()));
    }
  }
}

TEST(WXUtilHttpSendTest, GivesTheReplyBytesWhateverTheStatus) {
  const std::string binary("<r>\0\xff\x01</r>", 9);
  struct Case {
    int status;
    std::string body;
  } cases[] = {{200, binary}, {200, ""}, {404, "no such order"}, {500, "<error/>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    HttpTestServer server;
    server.addConnectionScript(
        {Step::readRequest(), Step::send(HttpTestServer::response(c.status, c.body)), Step::close()});
    auto reply = WXUtil::httpSend(server.url("/"), "POST", kXml);
    ASSERT_TRUE(reply);  // an empty body is empty bytes, not none
    EXPECT_EQ(reply->str(), c.body);
  }
}

TEST(WXUtilHttpSendTest, EveryCallReachesTheServer) {
  HttpTestServer server;
  int n = 0;
  server.setHandler([&n](const testsupport::ReceivedRequest&) {
    return HttpTestServer::response(200, "reply " + std::to_string(++n), {{"Cache-Control", "max-age=3600"}});
  });
  EXPECT_EQ(WXUtil::httpSend(server.url("/same"), "GET", "")->str(), "reply 1");
  EXPECT_EQ(WXUtil::httpSend(server.url("/same"), "GET", "")->str(), "reply 2");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(WXUtilHttpSendTest, SilentServerGivesNoneAfterFiveSeconds) {
  HttpTestServer server;
  server.addConnectionScript({Step::readRequest(), Step::waitGate("never")});
  // The caller's run loop drives a virtual clock, so the five seconds pass in a fraction of that.
  base::VirtualClock clock;
  base::VirtualClock::setSettleTime(0.05);
  double start = base::now();
  auto reply = WXUtil::httpSend(server.url("/"), "GET", "");
  double waited = base::now() - start;
  EXPECT_FALSE(reply);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_GT(waited, WXUtil::kHttpSendTimeOutSeconds);
  EXPECT_LT(waited, WXUtil::kHttpSendTimeOutSeconds + 1);
  server.openGate("never");
}

TEST(WXUtilHttpSendTest, FailuresGiveNone) {
  // A bound socket that never listens: connecting to its port is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  EXPECT_FALSE(WXUtil::httpSend(refused, "POST", kXml));
  ::close(fd);

  // A reset before any reply, and a challenge nobody answers.
  HttpTestServer server;
  server.addConnectionScript({Step::readRequest(), Step::reset()});
  server.addConnectionScript(
      {Step::readRequest(),
       Step::send(HttpTestServer::response(401, "who?", {{"WWW-Authenticate", "Basic realm=\"r\""}})),
       Step::close()});
  EXPECT_FALSE(WXUtil::httpSend(server.url("/"), "POST", kXml));
  EXPECT_FALSE(WXUtil::httpSend(server.url("/"), "POST", kXml));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(WXUtilHttpSendTest, BadUrlOrMethodSendsNothing) {
  HttpTestServer server;
  server.setHandler([](const testsupport::ReceivedRequest&) { return HttpTestServer::response(200, "ok"); });
  struct Case {
    std::string url, method;
  } cases[] = {
      {"", "POST"},
      {"http://[::1", "POST"},
      {server.url("/"), ""},
      {server.url("/"), "PO ST"},
      {server.url("/"), "POST / HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET"},
      {server.url("/"), "P\xc3\x96ST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.method);
    EXPECT_FALSE(WXUtil::httpSend(c.url, c.method, kXml));
  }
  EXPECT_EQ(server.connectionCount(), 0u);
}

}  // namespace
