/*
 * Drives URLConnection against a scripted local HTTP server and checks, through a Recorder
 * delegate that turns each callback into a line of text, the order and content of what a
 * connection reports. Each test starts a connection with a shared Recorder, then spins the run
 * loop with testing::runUntil until a condition on the recorded events or body holds. Server gates
 * pause a scripted reply, so a test can check the state in between and then release the rest.
 * Time-outs are checked by advancing a base::VirtualClock by hand and expecting the connection's
 * idle and whole-response limits to follow it, with no real waiting. The cases cover streamed
 * bodies, upload progress, held authentication challenges, idle time-out, cancel, unsupported
 * schemes, byte caps and response deadlines.
 */
#include "platform/net/url_connection.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/net/errors.h"
#include "tests/platform/net/net_test_util.h"
#include "tests/support/http_test_server.h"

namespace net {
namespace {

using testsupport::HttpTestServer;

// Records the delegate calls as text; may hold a challenge instead of answering it.
class Recorder : public URLConnectionDelegate {
 public:
  // Only the status code is recorded; headers are not part of the event text.
  void connectionDidReceiveResponse(URLConnection&, const HTTPMessage& r) override {
    events.push_back("response " + std::to_string(r.statusCode()));
  }
  // Body bytes go into body rather than events, so a test can wait for a chunk by its text while
  // events keep only the head, progress and end.
  void connectionDidReceiveData(URLConnection&, std::string_view data) override { body += data; }
  // Each upload progress call becomes "sent <step> <total>/<expected>"; a 7-byte body sent in one
  // step gives "sent 7 7/7".
  void connectionDidSendBodyData(URLConnection&, int64_t step, int64_t total, int64_t expected) override {
    events.push_back("sent " + std::to_string(step) + " " + std::to_string(total) + "/" +
                     std::to_string(expected));
  }
  // The end line carries the whole body gathered so far, so one comparison checks both that
  // loading ended and what arrived.
  void connectionDidFinishLoading(URLConnection&) override { events.push_back("finish " + body); }
  void connectionDidFailWithError(URLConnection&, const base::ErrorPtr& e) override {
    // A failure is recorded by its numeric error code, which the tests compare against the net
    // error constants.
    events.push_back("fail " + std::to_string(e->code()));
  }
  void connectionWillSendRequestForAuthenticationChallenge(
      URLConnection& c, const std::shared_ptr<AuthenticationChallenge>& challenge) override {
    // Records the status of the response that raised the challenge, then either keeps the
    // challenge for the test to answer later or hands it to the base class at once; the challenge
    // test expects the same events either way once it is answered.
    events.push_back("challenge " + std::to_string(challenge->failureResponse()->statusCode()));
    if (holdChallenges)
      held = challenge;
    else
      URLConnectionDelegate::connectionWillSendRequestForAuthenticationChallenge(c, challenge);
  }
  bool ended() const {
    // True once the last event starts with "finish" or "fail"; rfind at position 0 is a prefix
    // test, and an empty list is never ended.
    return !events.empty() && (events.back().rfind("finish", 0) == 0 || events.back().rfind("fail", 0) == 0);
  }
  std::vector<std::string> events;
  std::string body;
  bool holdChallenges = false;
  std::shared_ptr<AuthenticationChallenge> held;
};

// Builds a request for url with timeoutInterval in seconds, 10 by default; the parsed URL is
// dereferenced unchecked, so url must parse.
URLRequest get(const std::string& url, double timeout = 10) {
  return {.url = *base::URL::parse(url), .timeoutInterval = timeout};
}

TEST(URLConnection, DeliversTheHeadEachChunkAsItComesThenTheEnd) {
  HttpTestServer server;
  // The declared length is 10 but only the 5 bytes of "hello" come before the gate, so the
  // connection must deliver them and stay open until "world" brings the body to its length.
  server.addConnectionScript(
      {HttpTestServer::Step::readRequest(),
       HttpTestServer::Step::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"),
       HttpTestServer::Step::waitGate("more"), HttpTestServer::Step::send("world")});
  auto recorder = std::make_shared<Recorder>();
  auto c = URLConnection::start(get(server.url("/f")), recorder);
  ASSERT_TRUE(testing::runUntil([&] { return recorder->body == "hello"; }));
  // After the first chunk only the head has been reported: no end yet.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"response 200"}));
  server.openGate("more");
  ASSERT_TRUE(testing::runUntil([&] { return recorder->ended(); }));
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"response 200", "finish helloworld"}));
}

TEST(URLConnection, ReportsTheBodyGoingOutBeforeTheResponse) {
  HttpTestServer server;
  server.setHandler([](const testsupport::ReceivedRequest& r) {
    // The handler answers with the length of the body it received, so the end line names the byte
    // count the server saw.
    return HttpTestServer::response(200, std::to_string(r.body.size()));
  });
  // Only a non-empty body produces a progress event, and it comes before the response; an empty
  // POST behaves like a GET.
  const struct {
    std::string method, body;
    std::vector<std::string> events;
  } cases[] = {
      {"POST", "a=1&b=2", {"sent 7 7/7", "response 200", "finish 7"}},
      {"POST", "", {"response 200", "finish 0"}},
      {"GET", "", {"response 200", "finish 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    auto recorder = std::make_shared<Recorder>();
    URLRequest request = get(server.url("/up"));
    request.method = c.method;
    request.body = c.body;
    // A fresh recorder per case keeps each case's events apart while the server and its handler
    // are shared.
    auto connection = URLConnection::start(request, recorder);
    ASSERT_TRUE(testing::runUntil([&] { return recorder->ended(); }));
    EXPECT_EQ(recorder->events, c.events);
  }
}

TEST(URLConnection, AChallengeWaitsForItsAnswer) {
  HttpTestServer server;
  server.setHandler([](const testsupport::ReceivedRequest&) {
    return HttpTestServer::response(401, "denied", {{"WWW-Authenticate", "Basic realm=\"r\""}});
  });
  // Runs once holding the challenge and once letting the base class handle it straight away.
  for (bool hold : {true, false}) {
    SCOPED_TRACE(hold);
    auto recorder = std::make_shared<Recorder>();
    recorder->holdChallenges = hold;
    auto c = URLConnection::start(get(server.url("/secret")), recorder);
    // The first event is the challenge itself.
    ASSERT_TRUE(testing::runUntil([&] { return !recorder->events.empty(); }));
    if (hold) {
      // Nothing more arrives until the challenge is answered.
      testing::runUntil([] { return false; }, 0.2);
      EXPECT_EQ(recorder->events, (std::vector<std::string>{"challenge 401"}));
      // Answering without a credential lets the 401 go through as an ordinary response with its
      // body "denied".
      recorder->held->continueWithoutCredential();
    }
    ASSERT_TRUE(testing::runUntil([&] { return recorder->ended(); }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"challenge 401", "response 401", "finish denied"}));
  }
}

TEST(URLConnection, IdleTimeOutAndCancelAndBadURL) {
  HttpTestServer server;
  // Two scripted connections read the request and then wait on a gate that opens only at the end,
  // so neither ever gets a reply.
  server.addConnectionScript({HttpTestServer::Step::readRequest(), HttpTestServer::Step::waitGate("never")});
  server.addConnectionScript({HttpTestServer::Step::readRequest(), HttpTestServer::Step::waitGate("never")});
  base::VirtualClock clock;

  auto silent = std::make_shared<Recorder>();
  // The idle time-out is 15 s of virtual time: advancing 14 s must not fire it, advancing 2 s more
  // (16 s in all) must.
  auto a = URLConnection::start(get(server.url("/a"), 15), silent);
  ASSERT_TRUE(testing::runUntil([&] { return server.requests().size() == 1; }));
  clock.advance(14);
  // Spins the loop for 0.1 s so that a timer wrongly due at 14 s would have fired.
  testing::runUntil([] { return false; }, 0.1);
  EXPECT_TRUE(silent->events.empty());
  clock.advance(2);
  ASSERT_TRUE(testing::runUntil([&] { return silent->ended(); }));
  EXPECT_EQ(silent->events, (std::vector<std::string>{"fail " + std::to_string(kURLErrorTimedOut)}));

  auto cancelled = std::make_shared<Recorder>();
  auto b = URLConnection::start(get(server.url("/b"), 15), cancelled);
  // Cancelling right after start must silence the connection completely, with no fail event
  // either.
  b->cancel();
  testing::runUntil([] { return false; }, 0.3);
  EXPECT_TRUE(cancelled->events.empty());

  auto bad = std::make_shared<Recorder>();
  // An ftp URL is not a scheme the connection loads; it must end with the unsupported-URL code.
  auto d = URLConnection::start(get("ftp://127.0.0.1/x"), bad);
  EXPECT_TRUE(bad->events.empty());  // reported from the loop, not from start()
  ASSERT_TRUE(testing::runUntil([&] { return bad->ended(); }));
  EXPECT_EQ(bad->events, (std::vector<std::string>{"fail " + std::to_string(kURLErrorUnsupportedURL)}));
  // Releases the server connections still waiting on the gate before the server goes away.
  server.openGate("never");
}

// The idle time-out counts bytes going out too: an upload to a server that reads slowly is not idle.
TEST(URLConnection, AnUploadStillGoingOutIsNotIdle) {
  HttpTestServer server;
  // The server waits on "read" before reading the request, so the 32 MiB body stalls once the
  // socket buffers fill, then waits on "reply" before answering with the body size.
  server.addConnectionScript({HttpTestServer::Step::waitGate("read"), HttpTestServer::Step::readRequest(),
                              HttpTestServer::Step::waitGate("reply"),
                              HttpTestServer::Step::reply([](const testsupport::ReceivedRequest& r) {
                                return HttpTestServer::response(200, std::to_string(r.body.size()));
                              })});
  base::VirtualClock clock;
  auto recorder = std::make_shared<Recorder>();
  URLRequest request = get(server.url("/up"), 10);
  request.method = "POST";
  request.body = std::string(32 << 20, 'x');  // more than the socket buffers hold
  auto connection = URLConnection::start(request, recorder);
  // Returns the latest "sent" event, or an empty string if none has come yet.
  auto lastSent = [&] {
    for (auto it = recorder->events.rbegin(); it != recorder->events.rend(); ++it)
      if (it->rfind("sent ", 0) == 0) return *it;
    return std::string();
  };
  // Some bytes have gone out before the server reads anything.
  ASSERT_TRUE(testing::runUntil([&] { return !lastSent().empty(); }));
  // 8 of the 10 idle seconds pass while the upload is stalled.
  clock.advance(8);
  server.openGate("read");
  // The final progress line ends with "<size>/<size>", here "33554432/33554432".
  const std::string all = std::to_string(request.body.size()) + "/" + std::to_string(request.body.size());
  // Also stops on an end, so a premature time-out fails the check below instead of waiting out
  // runUntil.
  ASSERT_TRUE(testing::runUntil([&] { return lastSent().ends_with(" " + all) || recorder->ended(); }));
  // Ten seconds since the upload began, but only eight since its last bytes went out.
  clock.advance(8);
  testing::runUntil([] { return false; }, 0.1);
  // On failure, the last event shows what ended the connection.
  EXPECT_FALSE(recorder->ended()) << recorder->events.back();
  server.openGate("reply");
  ASSERT_TRUE(testing::runUntil([&] { return recorder->ended(); }));
  EXPECT_EQ(recorder->events.back(), "finish " + std::to_string(request.body.size()));
}

// A reply longer than the request's byte cap fails with -1103: a declared length past it before any
// of the body, a body growing past it once the byte past it arrives. At the cap it is whole.
TEST(URLConnection, AReplyPastItsByteCapFails) {
  HttpTestServer server;
  const struct {
    const char* name;
    std::string reply;
    std::vector<std::string> events;
  } cases[] = {
      {"declared", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhi", {"response 200", "fail -1103"}},
      {"grows", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello world", {"response 200", "fail -1103"}},
      {"at the cap",
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhelloworld",
       {"response 200", "finish helloworld"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case queues one script that sends its raw reply after reading the request.
    server.addConnectionScript({HttpTestServer::Step::readRequest(), HttpTestServer::Step::send(c.reply)});
    auto recorder = std::make_shared<Recorder>();
    URLRequest request = get(server.url("/big"));
    // Cap of 10: the declared case states 11, the growing case sends 11 bytes with no length, and
    // the last sends exactly 10.
    request.maxResponseBytes = 10;
    auto connection = URLConnection::start(request, recorder);
    ASSERT_TRUE(testing::runUntil([&] { return recorder->ended(); }));
    EXPECT_EQ(recorder->events, c.events);
    // Even a failing reply never hands the delegate more than the cap.
    EXPECT_LE(recorder->body.size(), 10u);
  }
}

// A server that trickles its reply, never idle for the idle time-out, is cut at the whole-response
// deadline.
TEST(URLConnection, ATrickleIsCutAtTheWholeResponseDeadline) {
  HttpTestServer server;
  // Ten bytes are declared but only four are ever sent, so the load can end only by a time-out.
  server.addConnectionScript({HttpTestServer::Step::readRequest(),
                              HttpTestServer::Step::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"),
                              HttpTestServer::Step::waitGate("more"), HttpTestServer::Step::send("cd"),
                              HttpTestServer::Step::waitGate("never")});
  base::VirtualClock clock;
  auto recorder = std::make_shared<Recorder>();
  URLRequest request = get(server.url("/slow"), 10);
  // Idle time-out 10 s, whole-response deadline 15 s.
  request.responseDeadline = 15;
  auto connection = URLConnection::start(request, recorder);
  ASSERT_TRUE(testing::runUntil([&] { return recorder->body == "ab"; }));
  // 8 s in and 8 s idle: below both limits.
  clock.advance(8);
  server.openGate("more");
  ASSERT_TRUE(testing::runUntil([&] { return recorder->body == "abcd"; }));
  clock.advance(6);  // 14 s in, 6 s idle: neither bound has passed
  testing::runUntil([] { return false; }, 0.1);
  EXPECT_FALSE(recorder->ended());
  clock.advance(2);  // 16 s in, 8 s idle: past the deadline only
  ASSERT_TRUE(testing::runUntil([&] { return recorder->ended(); }));
  EXPECT_EQ(recorder->events,
            (std::vector<std::string>{"response 200", "fail " + std::to_string(kURLErrorTimedOut)}));
  // Releases the server connection still waiting on the gate.
  server.openGate("never");
}

}  // namespace
}  // namespace net
