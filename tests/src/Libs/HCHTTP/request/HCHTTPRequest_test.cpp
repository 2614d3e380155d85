/*
 * Tests of HCHTTPRequest run against a local HttpTestServer, which answers either through one
 * handler for every request or through ordered per-connection scripts of read, send, signal, gate
 * and close steps. Each test builds a request, usually with get(), starts it synchronously or
 * asynchronously, then spins the main run loop until a Recorder has heard the expected number of
 * ends. It then checks both what the server received and what the request reports. The fixture
 * clears the process-wide cookie store and session before each test, so cookies and credentials
 * cannot leak from one test into the next. Helper subclasses (SigningRequest, MemoryCache,
 * EventLog) drive the protected hooks, the cache delegate and the order in which listeners are
 * called. The out-of-memory tests make allocations fail only inside a scoped guard and expect
 * ENOMEM as the underlying error.
 */
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "platform/net/cookie_store.h"
#include "platform/net/read_stream.h"
#include "src/Libs/HCHTTP/cache/HCNetworkQueue.h"
#include "src/Libs/HCHTTP/request/HCFormDataRequest.h"
#include "src/Libs/HCHTTP/transfer/HCDataCompressor.h"
#include "tests/src/Libs/HCHTTP/hc_test_util.h"
#include "tests/support/failing_new.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_ca.h"

namespace {

using testsupport::HttpTestServer;
using Step = HttpTestServer::Step;

// Drains whatever reports are still queued for the main thread.
void settleMain(double seconds = 0.1) {
  // The predicate is never true, so this always runs the loop for the full duration. Tests call it
  // after an end has been seen so that a duplicate report would have time to arrive, which lets
  // them assert exact counts.
  base::RunLoop::main()->spinUntil([] { return false; }, std::chrono::duration<double>(seconds));
}

// Counts end reports and keeps the request of the latest one. Each callback asserts it runs on the
// main thread, which is the rule every asynchronous test here relies on.
class Recorder : public HCHTTPRequestDelegate {
 public:
  void requestFinished(const HCHTTPRequestPtr& r) override {
    EXPECT_TRUE(base::RunLoop::isMainThread());
    ++finished;
    last = r;
  }
  void requestFailed(const HCHTTPRequestPtr& r) override {
    EXPECT_TRUE(base::RunLoop::isMainThread());
    ++failed;
    last = r;
  }
  // Tests wait for this total to reach an exact value. A total higher than the number of requests
  // started means some request reported twice.
  int ends() const { return finished + failed; }
  std::atomic<int> finished{0}, failed{0};
  // The request passed with the most recent report, whichever kind it was.
  HCHTTPRequestPtr last;
};

// Builds the request but does not start it, so callers can still change its method, body, headers
// or signer. With no body the request goes out as a GET.
std::shared_ptr<HCHTTPRequest> get(const HttpTestServer& server, const std::string& path,
                                   const std::shared_ptr<Recorder>& recorder) {
  auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server.url(path)));
  r->setDelegate(recorder);
  return r;
}

// A complete 200 reply formatted by the test server, with any extra header pairs added.
std::string okReply(std::string_view body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  return HttpTestServer::response(200, body, headers);
}

class HCHTTPRequestTest : public ::testing::Test {
 protected:
  // The cookie store and the session are shared by every request in the process. Without this, a
  // Set-Cookie from one test would show up in another test's Cookie header. Each test also gets a
  // fresh server and recorder from the member initializers.
  void SetUp() override {
    net::CookieStore::shared().removeAll();
    HCHTTPRequest::clearSession();
  }
  HttpTestServer server;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// A body the client has no memory for ends the request with that error (the stream's, or its own when
// the memory ran out in taking the bytes), never as done with a part of its body; plain and gzip.
TEST_F(HCHTTPRequestTest, NoMemoryForTheBodyFailsTheRequest) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  // 4 << 20 is 4,194,304 bytes. That is far above the allocation threshold set below, so holding
  // the whole body must fail.
  std::string body(4 << 20, '\0');
  uint32_t seed = 7;
  for (char& c : body) {  // bytes that do not compress: the gzip body is as long as the plain one
    // Each step advances the seed and stores the bits above the low 16 as the next byte.
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  base::ErrorPtr error;
  // The compressed copy is made before any allocation guard is active. The ASSERT stops the test
  // if compression itself failed.
  const auto gzipped = HCDataCompressor::compressData(body, &error);
  ASSERT_TRUE(gzipped);
  for (const bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    // A fresh server per case, with one connection that reads the request, sends the whole reply
    // and closes. The body therefore arrives complete and only the client's memory can fail.
    HttpTestServer one;
    one.addConnectionScript(
        {Step::readRequest(),
         Step::send(gzip ? okReply(*gzipped, {{"Content-Encoding", "gzip"}}) : okReply(body)),
         Step::close()});
    auto request = HCHTTPRequest::requestWithURL(base::URL::parse(one.url("/")));
    {
      // The guard covers only the synchronous run. It closes before the checks, so the assertions
      // and messages below can allocate again.
      testsupport::FailingAllocations noBigBlocks(1 << 20);
      request->startSynchronous();
    }
    ASSERT_TRUE(request->complete());
    // If the request ended without an error, the message reports how many bytes it accepted as a
    // finished body.
    ASSERT_TRUE(request->error()) << request->rawResponseData().size() << " bytes told done";
    // The out-of-memory condition is expected as the underlying error in the error's user info,
    // not as the top-level error. It must be in the POSIX domain with code ENOMEM, whether the
    // stream or the client itself ran out.
    const base::Value* underlying = request->error()->userInfo().objectForKey(base::kUnderlyingErrorKey);
    ASSERT_TRUE(underlying && underlying->as<base::Error>()) << request->error()->localizedDescription();
    EXPECT_EQ(underlying->as<base::Error>()->domain(), base::kPOSIXErrorDomain);
    EXPECT_EQ(underlying->as<base::Error>()->code(), ENOMEM);
  }
}

// A listener that has no memory for the bytes handed to it on the main thread has lost them: the
// request fails with that, never ends as done, nor hands the listener bytes from past the gap.
TEST_F(HCHTTPRequestTest, AListenerWithoutMemoryForTheBytesFailsTheRequest) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  // A 1 MiB body, well above the 64 KiB threshold the listener applies, so the first append that
  // needs a big block throws.
  const std::string body(1 << 20, 'b');
  server.setHandler([&](const testsupport::ReceivedRequest&) { return okReply(body); });
  // Taker is a Recorder as well as a data delegate, so in the delegate case the same object hears
  // both the bytes and the end. take() counts any call made after a loss and rethrows bad_alloc,
  // so the request itself sees the failure.
  struct Taker : Recorder, HCHTTPRequestDataDelegate {
    void requestDidReceiveData(const HCHTTPRequestPtr&, const std::string& data) override { take(data); }
    void take(const std::string& data) {
      if (lost) ++callsAfterLoss;
      try {
        // 64 << 10 is 65,536. The guard is active only while this one append runs.
        testsupport::FailingAllocations noBigBlocks(64 << 10);
        received.append(data);
      } catch (const std::bad_alloc&) {
        lost = true;
        throw;
      }
    }
    bool lost = false;
    int callsAfterLoss = 0;
    std::string received;
  };
  // The bytes reach the listener by two routes: a data block, with the shared recorder as
  // delegate, or the Taker set as the delegate itself. Both must fail the same way.
  for (const bool toBlock : {true, false}) {
    SCOPED_TRACE(toBlock ? "a data block" : "the data delegate");
    auto taker = std::make_shared<Taker>();
    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server.url("/")));
    if (toBlock) {
      r->setDelegate(recorder);
      r->setDataReceivedBlock([taker](const std::string& data) { taker->take(data); });
    } else {
      r->setDelegate(taker);
    }
    // Picks the object that receives the end reports in this case, so the checks below read the
    // right counters.
    const Recorder& ends = toBlock ? *recorder : *taker;
    r->startAsynchronous();
    // Allows up to 30 seconds. If the request never ends, the message shows how far the body got.
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return ends.ends() > 0; }, std::chrono::seconds(30)))
        << "the request never ended; " << taker->received.size() << " bytes taken";
    settleMain();  // a second report would be here by now
    ASSERT_TRUE(taker->lost);
    // Exactly one failure and no finish means a lost slice was not followed by a finished report.
    EXPECT_EQ(ends.finished, 0);
    EXPECT_EQ(ends.failed, 1);
    ASSERT_TRUE(r->error()) << taker->received.size() << " bytes taken and told done";
    const base::Value* underlying = r->error()->userInfo().objectForKey(base::kUnderlyingErrorKey);
    ASSERT_TRUE(underlying && underlying->as<base::Error>()) << r->error()->localizedDescription();
    EXPECT_EQ(underlying->as<base::Error>()->code(), ENOMEM);
    // Any call to the listener after the loss would hand it bytes that do not follow on from what
    // it already holds.
    EXPECT_EQ(taker->callsAfterLoss, 0) << "bytes from past the gap reached the listener";
  }
}

// A request that runs out of memory as it answers a challenge, on the network thread after the reply
// was read: it still ends, and with that failure.
TEST_F(HCHTTPRequestTest, NoMemoryToAnswerAChallengeFailsTheRequest) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  // Every request is answered with a 401 and a Basic challenge, so the request always reaches the
  // step that applies credentials.
  server.setHandler([](const testsupport::ReceivedRequest&) {
    return HttpTestServer::response(401, "who?", {{"WWW-Authenticate", "Basic realm=\"r\""}});
  });
  // Overrides the credential step so the base implementation runs while a FailingAllocations guard
  // is in scope. Whatever it allocates then fails, on whichever thread the request calls the step.
  struct NoMemoryToAnswer : HCHTTPRequest {
    using HCHTTPRequest::HCHTTPRequest;
    static std::shared_ptr<NoMemoryToAnswer> make(const std::string& url) {
      // Construction goes through make_shared with a Passkey because the base constructor takes
      // one.
      return std::make_shared<NoMemoryToAnswer>(Passkey{}, base::URL::parse(url));
    }
    void attemptToApplyCredentialsAndResume() override {
      testsupport::FailingAllocations nothing;
      HCHTTPRequest::attemptToApplyCredentialsAndResume();
    }
  };
  auto r = NoMemoryToAnswer::make(server.url("/"));
  // Credentials are set so that the 401 leads to an attempt to apply them, rather than straight to
  // an authentication failure.
  r->setUsername("user");
  r->setPassword("secret");
  r->setDelegate(recorder);
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() > 0; }))
      << "the request never ended";
  settleMain();
  EXPECT_EQ(recorder->finished, 0);
  EXPECT_EQ(recorder->failed, 1);
  ASSERT_TRUE(r->error());
  const base::Value* underlying = r->error()->userInfo().objectForKey(base::kUnderlyingErrorKey);
  ASSERT_TRUE(underlying && underlying->as<base::Error>()) << r->error()->localizedDescription();
  EXPECT_EQ(underlying->as<base::Error>()->code(), ENOMEM);
}

TEST(HCHTTPRequestDefaultsTest, NewRequestDefaults) {
  // Checks the values a fresh request has before anything is set on it.
  auto r = HCHTTPRequest::requestWithURL(base::URL::parse("http://example.com/a"));
  EXPECT_EQ(r->requestMethod(), "GET");
  EXPECT_EQ(r->timeOutSeconds(), HCHTTPRequest::defaultTimeOutSeconds());
  EXPECT_FALSE(r->useHTTPVersionOne());
  EXPECT_TRUE(r->shouldAttemptPersistentConnection());
  EXPECT_EQ(r->persistentConnectionTimeoutSeconds(), 60.0);
  EXPECT_TRUE(r->shouldRedirect());
  EXPECT_TRUE(r->allowCompressedResponse());
  EXPECT_TRUE(r->validatesSecureCertificate());
  EXPECT_TRUE(r->requestCookies().empty());
  // Latin-1 is the fallback encoding; a charset in the reply overrides it, as the GET test below
  // shows.
  EXPECT_EQ(r->defaultResponseEncoding(), HCISOLatin1StringEncoding);

  // Persistent connections go off for methods that carry a body, and for any method with a body.
  struct Case {
    const char* method;
    std::string body;
    bool persistent;
  } cases[] = {{"POST", "", false}, {"PUT", "", false}, {"GET", "", true}, {"DELETE", "x", false}};
  // The body is set before the method in every case, so the check sees the result of both. GET
  // with no body is the only case expected to stay persistent.
  for (const auto& c : cases) {
    auto q = HCHTTPRequest::requestWithURL(base::URL::parse("http://example.com/"));
    q->setPostBody(c.body);
    q->setRequestMethod(c.method);
    EXPECT_EQ(q->shouldAttemptPersistentConnection(), c.persistent) << c.method;
  }
}

TEST_F(HCHTTPRequestTest, GetFinishesOnceOnMainThreadWithResponse) {
  server.setHandler([](const testsupport::ReceivedRequest&) {
    return okReply("hello", {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Test", "1"}});
  });
  // The handler ignores the path; /hello only has to be recorded.
  auto r = get(server, "/hello", recorder);
  int blockCalls = 0;
  // The delegate is told first, so the recorder's count must already be 1 when the completion
  // block runs.
  r->setCompletionBlock([&] {
    EXPECT_EQ(recorder->finished, 1);  // the delegate hears it first
    ++blockCalls;
  });
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() > 0; }));
  settleMain();
  EXPECT_EQ(recorder->finished, 1);
  EXPECT_EQ(recorder->failed, 0);
  EXPECT_EQ(blockCalls, 1);
  EXPECT_EQ(r->responseStatusCode(), 200);
  EXPECT_EQ(r->responseString(), "hello");
  // The charset=utf-8 in Content-Type overrides the Latin-1 default.
  EXPECT_EQ(r->responseEncoding(), HCUTF8StringEncoding);
  EXPECT_EQ(r->responseHeaders().get("X-Test"), "1");
  // The status message is the whole status line, not just the reason phrase.
  EXPECT_EQ(r->responseStatusMessage(), "HTTP/1.1 200 OK");
  ASSERT_EQ(server.requests().size(), 1u);
  auto sent = server.requests()[0];
  EXPECT_EQ(sent.method, "GET");
  // The default allowCompressedResponse adds this header. A GET without a body sends no
  // Content-Length.
  EXPECT_EQ(sent.header("Accept-Encoding"), "gzip");
  EXPECT_FALSE(sent.hasHeader("Content-Length"));
}

TEST_F(HCHTTPRequestTest, GzipReplyStaysCompressedAndInflatesOnEveryRead) {
  std::string body(5000, 'q');
  // The result is dereferenced without a check; compressing this body is expected to succeed.
  std::string gz = *HCDataCompressor::compressData(body, nullptr);
  server.setHandler([&](const testsupport::ReceivedRequest&) {
    return okReply(gz, {{"Content-Encoding", "gzip"}});
  });
  auto r = get(server, "/", recorder);
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() > 0; }));
  // The raw data keeps the bytes exactly as they arrived on the wire.
  EXPECT_EQ(r->rawResponseData(), gz);
  EXPECT_EQ(r->responseData(), body);
  // A second read must give the same inflated body as the first.
  EXPECT_EQ(r->responseData(), body);
}

TEST_F(HCHTTPRequestTest, CallerHeadersAndCookies) {
  server.setHandler([](const testsupport::ReceivedRequest& req) {
    // Only /set sets a cookie; every other path gets a plain reply.
    if (req.target == "/set") return okReply("", {{"Set-Cookie", "sid=abc; Path=/"}});
    return okReply("ok");
  });
  auto first = get(server, "/set", recorder);
  first->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  // The cookie from the first reply shows up both in that request's response cookies and in the
  // session list.
  ASSERT_EQ(first->responseCookies().size(), 1u);
  EXPECT_EQ(HCHTTPRequest::sessionCookies().size(), 1u);

  auto second = get(server, "/next", recorder);
  second->addRequestHeader("User-Agent", "Mine/1");
  second->addRequestHeader("Authorization", "Token t");
  // The caller's own Cookie header is expected to be replaced by the stored cookie, so the server
  // sees only the stored sid value.
  second->addRequestHeader("Cookie", "caller=1");
  second->setUsername("NotificationName");  // a user name without a password adds nothing
  second->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 2; }));
  auto sent = server.requests().back();
  EXPECT_EQ(sent.header("User-Agent"), "Mine/1");
  EXPECT_EQ(sent.header("Authorization"), "Token t");
  // User-Agent and Authorization set by the caller go out unchanged.
  EXPECT_EQ(sent.header("Cookie"), "sid=abc");
}

TEST_F(HCHTTPRequestTest, NoAuthorizationFromUserNameAlone) {
  server.setHandler([](const testsupport::ReceivedRequest&) { return okReply("ok"); });
  auto r = get(server, "/", recorder);
  r->setUsername("Notif_name");
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  // Without a password, no Authorization header is built.
  EXPECT_FALSE(server.requests()[0].hasHeader("Authorization"));
}

TEST_F(HCHTTPRequestTest, UnauthorizedFailsWithAuthenticationNeeded) {
  server.setHandler([](const testsupport::ReceivedRequest&) {
    return HttpTestServer::response(401, "no", {{"WWW-Authenticate", "Basic realm=\"x\""}});
  });
  auto r = get(server, "/", recorder);
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  settleMain();
  EXPECT_EQ(recorder->failed, 1);
  ASSERT_TRUE(r->error());
  // A 401 with no credentials to try ends as an authentication failure. The error must equal the
  // value hchttp::authenticationError() returns.
  EXPECT_EQ(hctest::errorOf(*r), HCAuthenticationErrorType);
  EXPECT_EQ(r->error(), hchttp::authenticationError());
}

// ---- Redirects

TEST_F(HCHTTPRequestTest, RedirectedPostBecomesGetKeepingOnlyUserAgentAndAccept) {
  server.setHandler([](const testsupport::ReceivedRequest& req) {
    // Only /post redirects; the landing path answers with the body.
    if (req.target == "/post") return HttpTestServer::response(302, "", {{"Location", "/landing"}});
    return okReply("landed");
  });
  // The form request encodes its single value, so the first send's body is k=v.
  auto r = HCFormDataRequest::requestWithURL(base::URL::parse(server.url("/post")));
  r->setDelegate(recorder);
  r->addPostValue(base::Value("v"), std::string("k"));
  r->addRequestHeader("User-Agent", "UA/1");
  r->addRequestHeader("Accept", "text/plain");
  r->addRequestHeader("X-CLIENT-ID", "42");
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  EXPECT_EQ(recorder->finished, 1);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, "k=v");
  // After a 302, the POST becomes a GET with no body and no Content-Length. Of the caller's
  // headers, only User-Agent and Accept are kept; X-CLIENT-ID is dropped.
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].target, "/landing");
  EXPECT_EQ(reqs[1].body, "");
  EXPECT_EQ(reqs[1].header("User-Agent"), "UA/1");
  EXPECT_EQ(reqs[1].header("Accept"), "text/plain");
  EXPECT_FALSE(reqs[1].hasHeader("X-CLIENT-ID"));
  EXPECT_FALSE(reqs[1].hasHeader("Content-Length"));
  EXPECT_EQ(r->responseString(), "landed");
  // originalURL keeps the first address, while url() follows the redirect to the landing path.
  EXPECT_EQ(r->originalURL()->absoluteString(), server.url("/post"));
  EXPECT_EQ(r->url()->absoluteString(), server.url("/landing"));
}

TEST_F(HCHTTPRequestTest, TemporaryRedirectKeepsMethodBodyAndHeaders) {
  server.setHandler([](const testsupport::ReceivedRequest& req) {
    if (req.target == "/a") return HttpTestServer::response(307, "", {{"Location", "/b"}});
    return okReply("b");
  });
  auto r = get(server, "/a", recorder);
  // A body on a request that was a GET makes it go out as a POST.
  r->setPostBody("payload");
  r->addRequestHeader("X-CLIENT-ID", "42");
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // A 307 resends the same method, body and caller header.
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].body, "payload");
  EXPECT_EQ(reqs[1].header("X-CLIENT-ID"), "42");
}

// The headers a caller set that reach the redirect's target. To the same origin (scheme, host and
// port) all of them. To another origin only those that describe the message and what it accepts:
// credentials, the caller's cookie and the caller's own headers (a client id, a proxy node, a token)
// stay with the origin they were set for.
TEST_F(HCHTTPRequestTest, CredentialsIdentityAndCallerCookiesStayWithTheirOrigin) {
  const auto& ca = testsupport::TestCA::shared();
  // Registers the test CA's file so the TLS source's certificate verifies in the https case.
  net::ReadStream::setDefaultExtraCAFile(ca.caFile());
  enum class Target { SameOrigin, OtherHost, OtherPort, HttpsToHttp };
  const struct {
    const char* name;
    Target target;
    bool kept;
  } cases[] = {
      {"same origin", Target::SameOrigin, true},
      {"other host", Target::OtherHost, false},
      {"other port", Target::OtherPort, false},
      {"https to http", Target::HttpsToHttp, false},
  };
  // Expected at the target only when it is the same origin.
  const std::vector<std::pair<std::string, std::string>> originBound = {
      {"Authorization", "Token secret"},
      {"Proxy-Authorization", "Basic cHJveHk6cHc="},
      {"Cookie", "caller=1"},
      {"X-CLIENT-ID", "42"},
      {"X-Proxy-Node", "node-7"},
      {"x-auth-token", "tk"},
      {"If-None-Match", "\"v1\""},
  };
  // Expected at the target with the same value in every case.
  const std::vector<std::pair<std::string, std::string>> describing = {
      {"User-Agent", "UA/1"},       {"Accept", "text/plain"},      {"Accept-Language", "zh-CN"},
      {"Content-Type", "text/xml"}, {"Cache-Control", "no-cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<HttpTestServer::TLS> tls;
    if (c.target == Target::HttpsToHttp) tls = HttpTestServer::TLS{ca.serverCertFile(), ca.serverKeyFile()};
    HttpTestServer source(tls), other;
    // Same origin uses a relative Location. Other host names localhost with the source's own port,
    // so only the host name differs. Other port and https to http both point at the second plain
    // server.
    std::string location = c.target == Target::SameOrigin ? "/there"
                           : c.target == Target::OtherHost
                               ? "http://localhost:" + std::to_string(source.port()) + "/there"
                               : other.url("/there");
    // One handler shared by both servers: /from redirects with a 307 to the case's location, and
    // any other path answers.
    auto reply = [location](const testsupport::ReceivedRequest& req) {
      if (req.target == "/from") return HttpTestServer::response(307, "", {{"Location", location}});
      return okReply("there");
    };
    source.setHandler(reply);
    other.setHandler(reply);
    auto rec = std::make_shared<Recorder>();
    auto r = get(source, "/from", rec);
    r->setPostBody("<a/>");
    for (const auto& [name, value] : originBound) r->addRequestHeader(name, value);
    for (const auto& [name, value] : describing) r->addRequestHeader(name, value);
    r->startAsynchronous();
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return rec->ends() == 1; }));
    ASSERT_EQ(rec->finished, 1) << (r->error() ? r->error()->localizedDescription() : "");
    // The two requests can land on either server, so both servers' lists are joined. There must be
    // exactly two in all, and the second is the one that followed the redirect.
    auto all = source.requests();
    for (auto& q : other.requests()) all.push_back(q);
    ASSERT_EQ(all.size(), 2u);
    const auto& landed = all[1];
    EXPECT_EQ(landed.target, "/there");
    // Because the redirect is a 307, the method and body are kept even across origins; only
    // origin-bound headers depend on the case.
    EXPECT_EQ(landed.method, "POST");
    EXPECT_EQ(landed.body, "<a/>");
    for (const auto& [name, value] : originBound) EXPECT_EQ(landed.hasHeader(name), c.kept) << name;
    for (const auto& [name, value] : describing) EXPECT_EQ(landed.header(name), value) << name;
  }
}

// Basic credentials made from the request's user name and password go only to its first origin.
TEST_F(HCHTTPRequestTest, BasicCredentialsAreNotSentToAnotherOrigin) {
  HttpTestServer target;
  target.setHandler([](const testsupport::ReceivedRequest&) { return okReply("there"); });
  // The source server redirects every request to the second server with a 307.
  server.setHandler([&](const testsupport::ReceivedRequest&) {
    return HttpTestServer::response(307, "", {{"Location", target.url("/there")}});
  });
  auto r = get(server, "/from", recorder);
  r->setUsername("user");
  r->setPassword("pw");
  r->setAuthenticationScheme("Basic");
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  ASSERT_EQ(server.requests().size(), 1u);
  // The first origin receives the Basic header built from the user name and password.
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Basic dXNlcjpwdw==");
  ASSERT_EQ(target.requests().size(), 1u);
  // The second origin receives no Authorization at all.
  EXPECT_FALSE(target.requests()[0].hasHeader("Authorization"));
}

TEST_F(HCHTTPRequestTest, HeadStaysHeadAcrossRedirects) {
  // For each of these statuses, HEAD must still go out as HEAD. The length is read from the final
  // reply's Content-Length, even though no body comes with it.
  for (int status : {301, 302, 303}) {
    SCOPED_TRACE(status);
    HttpTestServer local;
    local.setHandler([status](const testsupport::ReceivedRequest& req) {
      if (req.target == "/a") return HttpTestServer::response(status, "", {{"Location", "/b"}});
      return HttpTestServer::response(200, "", {{"Content-Length", "1234"}});
    });
    auto rec = std::make_shared<Recorder>();
    auto r = get(local, "/a", rec);
    r->setRequestMethod("HEAD");
    r->startAsynchronous();
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return rec->ends() == 1; }));
    EXPECT_EQ(rec->finished, 1);
    auto reqs = local.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].method, "HEAD");
    EXPECT_EQ(r->contentLength(), 1234u);
  }
}

TEST_F(HCHTTPRequestTest, FiveRedirectsAreFollowedTheSixthFails) {
  for (int hops : {5, 6}) {
    SCOPED_TRACE(hops);
    HttpTestServer local;
    local.setHandler([hops](const testsupport::ReceivedRequest& req) {
      // Each path is a number. Every path below hops redirects to the next number; the path equal
      // to hops answers.
      int n = std::stoi(req.target.substr(1));
      if (n < hops) return HttpTestServer::response(302, "", {{"Location", "/" + std::to_string(n + 1)}});
      return okReply("end");
    });
    auto rec = std::make_shared<Recorder>();
    auto r = get(local, "/0", rec);
    r->startAsynchronous();
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return rec->ends() == 1; }));
    // With 5 hops, /0 to /5 is five redirects and six requests, and the request finishes. With 6,
    // the sixth redirect (from /5) is not followed, so the server still saw six requests and the
    // request fails.
    if (hops == 5) {
      EXPECT_EQ(rec->finished, 1);
      EXPECT_EQ(local.requests().size(), 6u);
    } else {
      EXPECT_EQ(rec->failed, 1);
      ASSERT_TRUE(r->error());
      EXPECT_EQ(hctest::errorOf(*r), HCTooMuchRedirectionErrorType);
      EXPECT_EQ(r->error()->localizedDescription(),
                "The request failed because it redirected too many times");
      EXPECT_EQ(local.requests().size(), 6u);
    }
  }
}

TEST_F(HCHTTPRequestTest, ProbeWithRedirectsOffSeesTheRedirect) {
  server.setHandler([](const testsupport::ReceivedRequest&) {
    // The Location is never contacted: with redirects off, the 302 itself is the answer.
    return HttpTestServer::response(302, "moved", {{"Location", "http://portal.example/login"}});
  });
  auto r = get(server, "/probe", recorder);
  r->setShouldRedirect(false);
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  // It ends as finished, not failed, with the 302 status and its Location readable.
  EXPECT_EQ(recorder->finished, 1);
  EXPECT_EQ(r->responseStatusCode(), 302);
  EXPECT_EQ(r->responseHeaders().get("Location"), "http://portal.example/login");
  EXPECT_EQ(server.requests().size(), 1u);
}

// ---- Persistent connections

TEST_F(HCHTTPRequestTest, SequentialGetsShareOneConnectionPostsDoNot) {
  server.setHandler([](const testsupport::ReceivedRequest&) { return okReply("k"); });
  auto a = get(server, "/1", recorder);
  a->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  auto b = get(server, "/2", recorder);
  b->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 2; }));
  // connectionID is set for a pooled connection, and the second GET reuses the first GET's
  // connection.
  ASSERT_TRUE(a->connectionID());
  EXPECT_EQ(a->connectionID(), b->connectionID());
  EXPECT_EQ(server.connectionCount(), 1u);

  auto post = get(server, "/3", recorder);
  post->setPostBody("x");
  post->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 3; }));
  // A request with a body takes no connection ID and opens its own connection, the second the
  // server has seen.
  EXPECT_FALSE(post->connectionID());
  EXPECT_EQ(server.connectionCount(), 2u);
}

TEST_F(HCHTTPRequestTest, KeepAliveMaxFiveIsNotReused) {
  server.setHandler([](const testsupport::ReceivedRequest&) {
    // A reply that names max=5 must lead the client to open a new connection for the next GET.
    return okReply("k", {{"Keep-Alive", "timeout=15, max=5"}});
  });
  auto a = get(server, "/1", recorder);
  a->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  auto b = get(server, "/2", recorder);
  b->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 2; }));
  EXPECT_EQ(server.connectionCount(), 2u);
}

TEST_F(HCHTTPRequestTest, DroppedKeepAliveConnectionIsRetriedSilently) {
  // Connection 0 answers once, then drops the next request unanswered; connection 1 answers.
  server.addConnectionScript(
      {Step::readRequest(), Step::send(okReply("one")), Step::readRequest(), Step::close()});
  server.addConnectionScript({Step::readRequest(), Step::send(okReply("two"))});
  auto a = get(server, "/1", recorder);
  a->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  auto b = get(server, "/2", recorder);
  b->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 2; }));
  EXPECT_EQ(recorder->finished, 2);
  EXPECT_EQ(b->responseString(), "two");
  // The second request went once more on the new connection, and the retry count shows it.
  EXPECT_EQ(b->retryCount(), 1);
}

TEST_F(HCHTTPRequestTest, PooledConnectionClosedByThePeerWhileIdleIsReplacedWithoutARetry) {
  // Connection 0 answers and then closes while idle; connection 1 answers the next request.
  server.addConnectionScript({Step::readRequest(), Step::send(okReply("one")), Step::close()});
  server.addConnectionScript({Step::readRequest(), Step::send(okReply("two"))});
  auto a = get(server, "/1", recorder);
  a->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  // Waits until the server has closed connection 0, so the client finds it closed before sending
  // on it.
  ASSERT_TRUE(server.waitForSignal("closed:0"));
  auto b = get(server, "/2", recorder);
  b->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 2; }));
  EXPECT_EQ(recorder->finished, 2);
  EXPECT_EQ(b->responseString(), "two");
  // The dead connection is replaced before anything is sent, so no send was lost and no retry is
  // counted.
  EXPECT_EQ(b->retryCount(), 0);
  EXPECT_EQ(server.connectionCount(), 2u);
}

// ---- Going out again: only where it cannot repeat what the request did

// A server that reads the request and then closes the connection before any byte of the answer (a
// hotspot that cuts a connection after the request passed) on a connection the client opened for it,
// or on one it reused from the pool. An idempotent request goes again, as does any request on a
// reused connection cut before its answer began; a POST written on a fresh connection does not, nor
// one whose answer had begun.
TEST_F(HCHTTPRequestTest, ACutRequestGoesAgainOnlyWhereThatCannotRepeatIt) {
  // Declares a 10-byte body but carries only 2 bytes of it, so the cut comes after the answer has
  // begun.
  const std::string half = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab";
  const struct {
    const char* name;
    const char* method;
    bool reused;       // a GET went over the connection first
    bool answerBegun;  // the cut comes after part of the answer
    bool goesAgain;
  } cases[] = {
      {"POST on a fresh connection", "POST", false, false, false},
      {"GET on a fresh connection", "GET", false, false, true},
      {"PUT on a fresh connection", "PUT", false, false, true},
      {"POST on a reused connection before the answer", "POST", true, false, true},
      {"POST on a reused connection after the answer began", "POST", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer cutting;
    std::vector<Step> first;
    // When the connection is reused, the server first answers a GET on it; then the case's request
    // is read and the connection is cut, with or without half an answer.
    if (c.reused) first = {Step::readRequest(), Step::send(okReply("one"))};
    first.push_back(Step::readRequest());
    if (c.answerBegun) first.push_back(Step::send(half));
    first.push_back(Step::close());
    cutting.addConnectionScript(first);
    // Connection 1 always answers in full, so a request that goes again ends well.
    cutting.addConnectionScript({Step::readRequest(), Step::send(okReply("two"))});
    auto ends = std::make_shared<Recorder>();
    if (c.reused) {
      auto a = get(cutting, "/1", ends);
      a->startAsynchronous();
      ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return ends->ends() == 1; }));
    }
    auto r = get(cutting, "/2", ends);
    r->setRequestMethod(c.method);
    // A GET with a body would go as a POST.
    const std::string body = std::string_view(c.method) == "GET" ? "" : "sms=1";
    r->setPostBody(body);
    // Forced on so that even a request with a body uses the pooled connection in the reused cases;
    // a body alone would turn pooling off.
    r->setShouldAttemptPersistentConnection(true);
    r->startAsynchronous();
    // The number of ends already heard from the GET that primed the reused connection.
    const int before = c.reused ? 1 : 0;
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return ends->ends() == before + 1; }));
    const auto reqs = cutting.requests();
    if (c.goesAgain) {
      EXPECT_EQ(ends->failed, 0) << hctest::describe(*r);
      EXPECT_EQ(r->responseString(), "two");
      EXPECT_EQ(r->retryCount(), 1);
      // The cut send plus the repeat, on top of any priming GET.
      ASSERT_EQ(reqs.size(), static_cast<size_t>(before + 2));
      EXPECT_EQ(reqs.back().body, body);  // the body again from its start
    } else {
      EXPECT_EQ(ends->failed, 1);
      EXPECT_EQ(hctest::errorOf(*r), HCConnectionFailureErrorType) << hctest::describe(*r);
      EXPECT_EQ(r->retryCount(), 0);
      // Only the cut send reached the server; nothing went again.
      EXPECT_EQ(reqs.size(), static_cast<size_t>(before + 1));
    }
  }
}

TEST_F(HCHTTPRequestTest, ATimedOutPostIsNotSentAgain) {
  // Two connections that read and never answer, so a second send would have somewhere to go if the
  // POST went again.
  for (int i = 0; i < 2; ++i) server.addConnectionScript({Step::readRequest(), Step::waitGate("never")});
  auto r = get(server, "/", recorder);
  r->setRequestMethod("POST");
  r->setPostBody("x");
  r->setTimeOutSeconds(0.2);
  r->setNumberOfTimesToRetryOnTimeout(1);
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  EXPECT_EQ(hctest::errorOf(*r), HCRequestTimedOutErrorType);
  EXPECT_EQ(server.requests().size(), 1u);
  // Releases the scripts still waiting at the gate before the server goes out of scope.
  server.openGate("never");
}

// ---- Signed at each send

namespace {

// A signer that numbers its signatures, and what it was asked.
struct CountingSigner {
  std::mutex mu;
  int next = 0;
  std::vector<HCSend> asked;
  // The returned signer captures this, so the CountingSigner must outlive every send the request
  // makes. Each call records the send and returns an X-Nonce of the next number, starting at 0.
  HCSendSigner make() {
    return [this](const HCSend& send) -> base::ErrorOr<HCHeaderMap> {
      std::lock_guard lock(mu);
      asked.push_back(send);
      HCHeaderMap fields;
      fields.set("X-Nonce", std::to_string(next++));
      return fields;
    };
  }
  // The sendsBefore value of each send the signer was asked about, in the order it was asked.
  std::vector<int> sendsBefore() {
    std::lock_guard lock(mu);
    std::vector<int> out;
    for (const auto& s : asked) out.push_back(s.sendsBefore);
    return out;
  }
};

}  // namespace

// Every road that sends a request again to its own origin signs it again: no two sends carry one
// signature.
TEST_F(HCHTTPRequestTest, EachSendToTheOriginIsSignedAfresh) {
  enum class Road { CutAndRetried, SameOriginRedirect, AuthenticationRound };
  const struct {
    const char* name;
    Road road;
  } cases[] = {
      {"retry after a cut", Road::CutAndRetried},
      {"307 to the same origin", Road::SameOriginRedirect},
      {"401 answered with credentials", Road::AuthenticationRound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer origin;
    switch (c.road) {
      case Road::CutAndRetried:
        // Connection 0 reads the request and closes without a reply, so the request goes again on
        // connection 1.
        origin.addConnectionScript({Step::readRequest(), Step::close()});
        origin.addConnectionScript({Step::readRequest(), Step::send(okReply("done"))});
        break;
      case Road::SameOriginRedirect:
        origin.setHandler([](const testsupport::ReceivedRequest& req) {
          if (req.target == "/a") return HttpTestServer::response(307, "", {{"Location", "/b"}});
          return okReply("done");
        });
        break;
      case Road::AuthenticationRound:
        origin.setHandler([](const testsupport::ReceivedRequest& req) {
          // Without an Authorization header the origin challenges. The second send, carrying
          // credentials, is answered.
          if (!req.hasHeader("Authorization"))
            return HttpTestServer::response(401, "no", {{"WWW-Authenticate", "Basic realm=\"x\""}});
          return okReply("done");
        });
        break;
    }
    CountingSigner signer;
    auto ends = std::make_shared<Recorder>();
    auto r = get(origin, "/a", ends);
    r->setSigner(signer.make());
    if (c.road == Road::AuthenticationRound) {
      r->setUsername("user");
      r->setPassword("pw");
    }
    r->startAsynchronous();
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return ends->ends() == 1; }));
    EXPECT_EQ(ends->finished, 1) << hctest::describe(*r);
    const auto reqs = origin.requests();
    // Each road gives exactly two sends to the origin. They must carry nonces 0 and 1, and the
    // signer must have seen sendsBefore 0 and then 1.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].header("X-Nonce"), "0");
    EXPECT_EQ(reqs[1].header("X-Nonce"), "1");
    EXPECT_EQ(signer.sendsBefore(), (std::vector<int>{0, 1}));
    // The request's headers show the last signature that went out, not the first.
    EXPECT_EQ(r->requestHeaders().get("X-Nonce"), "1");  // what went out last
  }
}

TEST_F(HCHTTPRequestTest, ARedirectToAnotherOriginIsNotSigned) {
  HttpTestServer other;
  other.setHandler([](const testsupport::ReceivedRequest&) { return okReply("there"); });
  server.setHandler([&](const testsupport::ReceivedRequest&) {
    return HttpTestServer::response(307, "", {{"Location", other.url("/x")}});
  });
  CountingSigner signer;
  auto r = get(server, "/", recorder);
  r->setSigner(signer.make());
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  EXPECT_EQ(recorder->finished, 1) << hctest::describe(*r);
  // The other origin gets the redirected request with no signature, and the signer was asked only
  // for the first send.
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].hasHeader("X-Nonce"));
  EXPECT_EQ(signer.sendsBefore(), (std::vector<int>{0}));
}

// A request that cannot be signed again (its user logged out meanwhile) does not go out: the retry
// after a cut fails with the signer's error, and the server saw the first send only.
TEST_F(HCHTTPRequestTest, ASendTheSignerRefusesDoesNotGoOut) {
  server.addConnectionScript({Step::readRequest(), Step::close()});
  server.addConnectionScript({Step::readRequest(), Step::send(okReply("done"))});
  // Compared by identity below, so the request must fail with this very error.
  const auto refused = std::make_shared<base::Error>("SignerTest", 7);
  auto r = get(server, "/", recorder);
  r->setSigner([refused](const HCSend& send) -> base::ErrorOr<HCHeaderMap> {
    // Signs the first send only. The retry after the cut has sendsBefore 1 and is refused.
    if (send.sendsBefore > 0) return refused;
    return HCHeaderMap(std::vector<HCHeaderMap::Field>{{"X-Nonce", "0"}});
  });
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  EXPECT_EQ(recorder->failed, 1);
  EXPECT_EQ(r->error(), refused);
  // The refused send never went out, so the server saw only the first send.
  EXPECT_EQ(server.requests().size(), 1u);
}

// ---- Failures, time-outs, cancelling

TEST_F(HCHTTPRequestTest, MalformedReplyFailsWithConnectionFailure) {
  // One connection, answered with a line that is not a status line.
  server.addConnectionScript({Step::readRequest(), Step::send("NONSENSE\r\n\r\n"), Step::close()});
  auto r = get(server, "/", recorder);
  r->setShouldAttemptPersistentConnection(false);
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  ASSERT_TRUE(r->error());
  EXPECT_EQ(hctest::errorOf(*r), HCConnectionFailureErrorType);
  // The top-level description is the generic one; the failure behind it is kept as the underlying
  // error.
  EXPECT_EQ(r->error()->localizedDescription(), "A connection failure occurred");
  EXPECT_TRUE(r->error()->userInfo().objectForKey(base::kUnderlyingErrorKey));
}

TEST_F(HCHTTPRequestTest, SilentServerTimesOut) {
  server.addConnectionScript({Step::readRequest(), Step::waitGate("never")});
  auto r = get(server, "/", recorder);
  // 0.3 seconds with no reply ends the request as timed out.
  r->setTimeOutSeconds(0.3);
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  settleMain();
  EXPECT_EQ(recorder->failed, 1);
  // The error must equal the value hchttp::requestTimedOutError() returns.
  EXPECT_EQ(r->error(), hchttp::requestTimedOutError());
  EXPECT_EQ(r->error()->localizedDescription(), "The request timed out");
  server.openGate("never");
}

TEST_F(HCHTTPRequestTest, SilentServerTimesOutASynchronousRunAtItsTimeOut) {
  server.addConnectionScript({Step::readRequest(), Step::waitGate("never")});
  auto r = get(server, "/", recorder);
  r->setTimeOutSeconds(0.3);
  const auto started = std::chrono::steady_clock::now();
  // Blocks the calling thread until the request ends.
  r->startSynchronous();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(r->complete());
  EXPECT_EQ(r->error(), hchttp::requestTimedOutError());
  // At least the 0.3-second time-out, and less than 2.3 seconds in all.
  EXPECT_GE(took.count(), 0.3);
  EXPECT_LT(took.count(), 0.3 + 2);
  server.openGate("never");
}

TEST_F(HCHTTPRequestTest, TimeOutRetriesThenFails) {
  // Three connections that never answer: the first send plus two retries each get one, so the
  // server counts three requests.
  for (int i = 0; i < 3; ++i) server.addConnectionScript({Step::readRequest(), Step::waitGate("never")});
  auto r = get(server, "/", recorder);
  r->setTimeOutSeconds(0.2);
  r->setNumberOfTimesToRetryOnTimeout(2);
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  EXPECT_EQ(hctest::errorOf(*r), HCRequestTimedOutErrorType);
  EXPECT_EQ(server.requests().size(), 3u);
  server.openGate("never");
}

TEST_F(HCHTTPRequestTest, CancelTwiceReportsOneFailureCancelAfterFinishReportsNothing) {
  server.addConnectionScript({Step::readRequest(), Step::signal("got"), Step::waitGate("go"), Step::close()});
  auto r = get(server, "/", recorder);
  r->startAsynchronous();
  // Cancels only after the server holds the request, so the cancel hits a request in flight.
  ASSERT_TRUE(server.waitForSignal("got"));
  r->cancel();
  // The second cancel must add no second failure report.
  r->cancel();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  settleMain();
  EXPECT_EQ(recorder->failed, 1);
  EXPECT_EQ(hctest::errorOf(*r), HCRequestCancelledErrorType);
  EXPECT_EQ(r->error()->localizedDescription(), "The request was cancelled");
  EXPECT_TRUE(r->isCancelled());
  server.openGate("go");

  // The same server now answers, so the next request can finish before it is cancelled.
  server.setHandler([](const testsupport::ReceivedRequest&) { return okReply("done"); });
  auto done = get(server, "/", recorder);
  done->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 2; }));
  // Cancelling after the finish must neither report again nor set an error.
  done->cancel();
  settleMain(0.2);
  EXPECT_EQ(recorder->ends(), 2);
  EXPECT_FALSE(done->error());
}

TEST_F(HCHTTPRequestTest, DelegateGoneEndsSilently) {
  server.setHandler([](const testsupport::ReceivedRequest&) { return okReply("x"); });
  auto gone = std::make_shared<Recorder>();
  auto r = get(server, "/", gone);
  bool blockRan = false;
  r->setCompletionBlock([&] { blockRan = true; });
  // Drops the test's only reference to the delegate before the start. The request must still run
  // and call its completion block.
  gone.reset();
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return blockRan; }));
  EXPECT_TRUE(r->complete());
}

TEST_F(HCHTTPRequestTest, FifthRequestWaitsForAFreeSlot) {
  for (int i = 0; i < 5; ++i) {
    // Each connection holds its request at the gate until released, then answers and closes.
    server.addConnectionScript({Step::readRequest(), Step::signal("in" + std::to_string(i)),
                                Step::waitGate("go"), Step::send(okReply("x", {{"Connection", "close"}})),
                                Step::close()});
  }
  std::vector<std::shared_ptr<HCHTTPRequest>> requests;
  for (int i = 0; i < 5; ++i) {
    requests.push_back(get(server, "/" + std::to_string(i), recorder));
    requests.back()->startAsynchronous();
  }
  // Four requests reach the server. The wait that follows gives a fifth time to arrive if it were
  // not held back.
  ASSERT_TRUE(server.waitForRequests(4));
  settleMain(0.3);
  EXPECT_EQ(server.requests().size(), 4u);
  server.openGate("go");
  // Opening the gate lets the four finish, and the fifth then runs in a freed slot.
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 5; }));
  EXPECT_EQ(recorder->finished, 5);
}

TEST_F(HCHTTPRequestTest, SynchronousRunReturnsWithTheResponse) {
  server.setHandler([](const testsupport::ReceivedRequest&) { return okReply("sync"); });
  auto r = get(server, "/", recorder);
  r->startSynchronous();
  EXPECT_TRUE(r->complete());
  EXPECT_EQ(r->responseString(), "sync");
  // The run returns complete with the response already read.
  EXPECT_EQ(recorder->finished, 1);  // reported inline: the caller is the main thread
}

}  // namespace

namespace {

TEST(HCHTTPRequestUserAgentTest, BuiltFromPackageInfoAndDevice) {
  // A per-process temporary directory, so concurrent test runs do not share the Info.plist.
  auto dir = std::filesystem::temp_directory_path() / ("hc_ua_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Fixed device facts, so the expected strings depend only on the bundle's version fields.
  HCHTTPRequest::setDeviceFactsProvider([] {
    return HCHTTPRequest::DeviceFacts{"iPhone", "iPhone OS", "8.1", "zh_CN"};
  });
  struct Case {
    const char* shortVersion;
    const char* build;
    const char* expected;
  } cases[] = {{"2.0.1", "201", "App 2.0.1 rv:201 (iPhone; iPhone OS 8.1; zh_CN)"},
               {"2.0", "2.0", "App 2.0 (iPhone; iPhone OS 8.1; zh_CN)"}};
  for (const auto& c : cases) {
    std::ofstream(dir / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>CFBundleName</key><string>App</string><key>CFBundleShortVersionString</key><string>"
        << c.shortVersion << "</string><key>CFBundleVersion</key><string>" << c.build
        << "</string></dict></plist>";
    // Each case writes a new Info.plist and installs a new main bundle from that directory.
    base::Bundle::setMainBundle(std::make_shared<base::Bundle>(dir.string()));
    // Clearing the default forces the next read to build the string again from the current bundle.
    HCHTTPRequest::setDefaultUserAgentString(std::nullopt);
    EXPECT_EQ(HCHTTPRequest::defaultUserAgentString(), c.expected);
  }
  std::ofstream(dir / "Info.plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict></dict></plist>";
  base::Bundle::setMainBundle(std::make_shared<base::Bundle>(dir.string()));
  HCHTTPRequest::setDefaultUserAgentString(std::nullopt);
  // With no name or versions in the bundle, no default user agent is built at all.
  EXPECT_FALSE(HCHTTPRequest::defaultUserAgentString());
  // Resets the process-wide bundle so later tests do not see this directory.
  base::Bundle::setMainBundle(nullptr);
  std::filesystem::remove_all(dir);
}

// A redirect that keeps the headers must not carry the first site's cookies to the next one.
TEST_F(HCHTTPRequestTest, KeptHeadersRedirectSendsOnlyTheNewSitesCookies) {
  HttpTestServer other;
  other.setHandler([](const testsupport::ReceivedRequest&) { return okReply("other"); });
  server.setHandler([&](const testsupport::ReceivedRequest&) {
    return HttpTestServer::response(307, "", {{"Location", other.url("/x")}});
  });
  // A cookie set by hand goes to the first site only.
  auto r = get(server, "/go", recorder);
  // With persistence off, only the cookies set by hand are sent.
  r->setUseCookiePersistence(false);
  net::Cookie secret;
  secret.name = "secret";
  secret.value = "1";
  // The domain matches the first server's host, so the cookie is sent there.
  secret.domain = "127.0.0.1";
  r->setRequestCookies({secret});
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  ASSERT_EQ(other.requests().size(), 1u);
  // The redirect keeps the request's headers, yet the second site must get no Cookie header.
  EXPECT_FALSE(other.requests()[0].hasHeader("Cookie"));
  EXPECT_EQ(server.requests().back().header("Cookie"), "secret=1");
}

TEST_F(HCHTTPRequestTest, UploadProgressAndSizesReachTheProgressDelegate) {
  struct Progress : HCProgressDelegate {
    void setProgress(float p) override { last = p; }
    // Sums the byte counts reported sent and the upload size increments.
    void requestDidSendBytes(const HCHTTPRequestPtr&, long long n) override { sent += n; }
    void requestIncrementUploadSizeBy(const HCHTTPRequestPtr&, long long n) override { size += n; }
    float last = -1;
    long long sent = 0, size = 0;
  };
  server.setHandler([](const testsupport::ReceivedRequest&) { return okReply("ok"); });
  auto progress = std::make_shared<Progress>();
  auto r = get(server, "/up", recorder);
  r->setPostBody(std::string(1000, 'b'));
  r->setUploadProgressDelegate(progress);
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  settleMain();
  // Whatever part went into the send buffer first, what is reported adds up to the body's size.
  EXPECT_EQ(progress->sent, progress->size);
  EXPECT_FLOAT_EQ(progress->last, 1.0f);
}

TEST_F(HCHTTPRequestTest, ContentLengthIsDecimal) {
  // A leading zero is no octal prefix: "010" is ten bytes, not eight.
  server.setHandler([](const testsupport::ReceivedRequest&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 010\r\n\r\n0123456789");
  });
  auto r = get(server, "/", recorder);
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  EXPECT_EQ(recorder->finished, 1);
  // The length is read as ten, and the ten body bytes arrive as the response.
  EXPECT_EQ(r->contentLength(), 10u);
  EXPECT_EQ(r->responseString(), "0123456789");
}

// ---- Queue cancellation

TEST_F(HCHTTPRequestTest, CancellingThroughTheQueueCancelsRunningAndWaitingRequests) {
  // Nobody answers: four requests run, the fifth waits for a slot.
  for (int i = 0; i < 5; ++i) server.addConnectionScript({Step::readRequest(), Step::waitGate("never")});
  std::vector<std::shared_ptr<HCHTTPRequest>> requests;
  for (int i = 0; i < 5; ++i) {
    requests.push_back(get(server, "/" + std::to_string(i), recorder));
    requests.back()->startAsynchronous();
  }
  ASSERT_TRUE(server.waitForRequests(4));
  // Cancelling through the shared queue reaches both the four running requests and the one still
  // waiting.
  HCHTTPRequest::sharedQueue().cancelAllOperations();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 5; }));
  settleMain();
  // Five failures: each request reports its cancellation exactly once.
  EXPECT_EQ(recorder->failed, 5);
  for (const auto& r : requests) {
    EXPECT_EQ(hctest::errorOf(*r), HCRequestCancelledErrorType);
    EXPECT_TRUE(r->isCancelled());
  }
  EXPECT_TRUE(
      base::RunLoop::main()->spinUntil([] { return HCHTTPRequest::sharedQueue().operationCount() == 0; }));
  server.openGate("never");
}

// ---- Compressed replies

std::string gzipped(std::string_view text) {
  // Dereferenced without a check; compressing the test texts is expected to succeed.
  return *HCDataCompressor::compressData(text, nullptr);
}

TEST_F(HCHTTPRequestTest, InflationStopsAtTheSizeLimit) {
  const std::string big(4u << 20, 'z');  // 4 MiB of one letter: a few KiB of gzip
  const std::string bomb = gzipped(big);
  // The first half of the compressed bytes: a stream that ends before its data does.
  const std::string cut = bomb.substr(0, bomb.size() / 2);
  server.setHandler([&](const testsupport::ReceivedRequest& req) {
    return okReply(req.target == "/cut" ? cut : bomb, {{"Content-Encoding", "gzip"}});
  });
  const struct {
    const char* name;
    const char* path;
    bool onTheFly;
    // 8 << 20 is 8,388,608 and 1 << 20 is 1,048,576. Against the 4,194,304-byte body, the first is
    // under the limit and the second is past it.
    uint64_t limit;  // 0: the default, by the bytes received
    bool finishes;   // the request itself ends well
    bool data;       // responseData() gives the body
  } cases[] = {
      {"kept compressed, under the limit", "/bomb", false, 8u << 20, true, true},
      {"kept compressed, past the limit", "/bomb", false, 1u << 20, true, false},
      {"on the fly, under the limit", "/bomb", true, 8u << 20, true, true},
      {"on the fly, past the limit", "/bomb", true, 1u << 20, false, false},
      {"on the fly, cut short", "/cut", true, 8u << 20, false, false},
      {"kept compressed, past what its bytes allow", "/bomb", false, 0, false, false},
      {"on the fly, past what its bytes allow", "/bomb", true, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = std::make_shared<Recorder>();
    auto r = get(server, c.path, rec);
    // Waiting to inflate keeps the body compressed until it is read; otherwise it is inflated as
    // it arrives.
    r->setShouldWaitToInflateCompressedResponses(!c.onTheFly);
    if (c.limit) r->setMaxInflatedResponseSize(c.limit);
    r->startAsynchronous();
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return rec->ends() == 1; }));
    EXPECT_EQ(rec->finished == 1, c.finishes);
    // When kept compressed and past the limit, the request still finishes, but responseData() does
    // not give the body. Inflating on the fly past the limit, a cut stream, or the default limit
    // taken from the bytes received all fail the request with a compression error.
    if (!c.finishes) {
      EXPECT_EQ(hctest::errorOf(*r), HCCompressionError);
    }
    auto data = r->responseData();
    // The data may be absent, so both presence and content are checked.
    EXPECT_EQ(data.has_value() && *data == big, c.data);
  }
}

// A body inflated on the fly reaches its listener in bounded slices, and while it inflates the
// network thread still serves another request: one started once the first slice is in finishes
// before the large reply is through, and both end well.
TEST_F(HCHTTPRequestTest, InflatingOnTheFlyIsSlicedAndLeavesRoomForOtherRequests) {
  // 64 << 20 is 67,108,864 bytes of one letter.
  const size_t size = size_t{64} << 20;
  const std::string gz = gzipped(std::string(size, 'z'));  // ~64 KiB: one read inflates to 64 MiB
  server.setHandler([&](const testsupport::ReceivedRequest& req) {
    if (req.target == "/big") return okReply(gz, {{"Content-Encoding", "gzip"}});
    return okReply("small");
  });
  auto bigRec = std::make_shared<Recorder>();
  auto smallRec = std::make_shared<Recorder>();
  auto big = get(server, "/big", bigRec);
  auto small = get(server, "/small", smallRec);
  big->setShouldWaitToInflateCompressedResponses(false);
  // Without this limit, the default taken from the bytes received would stop the inflation.
  big->setMaxInflatedResponseSize(size);  // far more than its bytes allow by default
  size_t received = 0, largestSlice = 0;
  bool allZ = true, smallEndedFirst = false;
  big->setDataReceivedBlock([&](const std::string& data) {
    // The small request starts on the first slice, while the large one is still inflating.
    if (received == 0) small->startAsynchronous();
    received += data.size();
    largestSlice = std::max(largestSlice, data.size());
    allZ = allZ && data.find_first_not_of('z') == std::string::npos;
  });
  // Records, at the moment the large request completes, whether the small one had already ended.
  big->setCompletionBlock([&] { smallEndedFirst = smallRec->ends() == 1; });
  big->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return bigRec->ends() == 1 && smallRec->ends() == 1; },
                                               std::chrono::seconds(60)));
  ASSERT_EQ(bigRec->finished, 1) << big->error()->localizedDescription();
  EXPECT_EQ(smallRec->finished, 1);
  EXPECT_EQ(small->responseString(), "small");
  EXPECT_EQ(received, size);
  EXPECT_TRUE(allZ);
  // No slice may exceed 256 << 10, which is 262,144 bytes.
  EXPECT_LE(largestSlice, size_t{256} << 10);
  EXPECT_TRUE(smallEndedFirst);
}

// ---- Cookies

TEST_F(HCHTTPRequestTest, CookieHeaderAndStoreAreBounded) {
  auto url = *base::URL::parse(server.url("/"));
  // 200 cookies for the server's host, each with a 100-byte value.
  for (int i = 0; i < 200; ++i) {
    net::Cookie c;
    c.name = "c" + std::to_string(i);
    c.value = std::string(100, 'v');
    c.domain = "127.0.0.1";
    net::CookieStore::shared().setCookie(c);
  }
  auto stored = net::CookieStore::shared().cookiesForURL(url);
  // The store keeps 180 per domain; the first 20 set, c0 to c19, were dropped.
  ASSERT_EQ(stored.size(), 180u);  // the oldest 20 made room
  EXPECT_EQ(stored.front().name, "c20");

  server.setHandler([](const testsupport::ReceivedRequest&) { return okReply("ok"); });
  auto r = get(server, "/", recorder);
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  std::string header = server.requests()[0].header("Cookie");
  // Each cookie takes over 100 bytes, so the 180 stored ones (over 18,000 bytes) cannot all fit.
  // The header is cut to at most 8190 bytes, starting from the oldest cookie.
  EXPECT_LE(header.size(), 8190u);
  EXPECT_EQ(header.rfind("c20=", 0), 0u);
  // Only whole cookies are sent.
  EXPECT_EQ(header.back(), 'v');
}

// Replacing the session's cookies takes the replaced ones out of the shared store and leaves the new
// ones and the app's own cookies there; clearing the session takes the session's cookies out too.
TEST_F(HCHTTPRequestTest, SettingAndClearingSessionCookiesTakeTheSessionsCookiesOutOfTheStore) {
  server.setHandler([](const testsupport::ReceivedRequest& req) {
    if (req.target == "/login") return okReply("", {{"Set-Cookie", "sid=1; Path=/"}});
    // Echoes the Cookie header it received as the body, so sent() returns exactly what the client
    // sent.
    return okReply(req.header("Cookie"));
  });
  auto cookie = [](std::string name, std::string value) {
    net::Cookie c;
    c.name = std::move(name);
    c.value = std::move(value);
    c.domain = "127.0.0.1";
    return c;
  };
  // Runs a /check request and returns the Cookie header it carried; hctest::run must report
  // success.
  auto sent = [&] {
    auto r = get(server, "/check", recorder);
    EXPECT_TRUE(hctest::run(r)) << hctest::describe(*r);
    return r->responseString();
  };
  auto names = [](const std::vector<net::Cookie>& cookies) {
    std::string out;
    for (const auto& c : cookies) out += c.name + " ";
    return out;
  };
  net::CookieStore::shared().setCookie(cookie("app", "1"));  // the app's own, never in the session
  ASSERT_TRUE(hctest::run(get(server, "/login", recorder)));
  EXPECT_EQ(names(HCHTTPRequest::sessionCookies()), "sid ");
  // The store's app cookie and the session's sid cookie both go out.
  EXPECT_EQ(sent(), "app=1; sid=1");

  net::CookieStore::shared().setCookie(cookie("keep", "2"));
  // Replacing the session list takes sid out of the store. keep, already in the store, stays
  // there.
  HCHTTPRequest::setSessionCookies({cookie("keep", "2")});
  EXPECT_EQ(names(HCHTTPRequest::sessionCookies()), "keep ");
  EXPECT_EQ(names(net::CookieStore::shared().cookies()), "app keep ");
  EXPECT_EQ(sent(), "app=1; keep=2");

  // Clearing takes the session's keep out of the store too; only the app's own cookie remains.
  HCHTTPRequest::clearSession();
  EXPECT_TRUE(HCHTTPRequest::sessionCookies().empty());
  EXPECT_EQ(names(net::CookieStore::shared().cookies()), "app ");
  EXPECT_EQ(sent(), "app=1");
}

// The session's list is bounded as the store is and keyed by domain, path and name: a cookie of the
// same key replaces the old one (and counts as the newest), past a bound the oldest goes.
TEST_F(HCHTTPRequestTest, SessionCookieListIsBoundedAndKeyed) {
  auto cookie = [](const std::string& domain, int i, std::string value = "v") {
    net::Cookie c;
    c.name = "c" + std::to_string(i);
    c.value = std::move(value);
    c.domain = domain;
    return c;
  };
  // 200 cookies for one domain; the session keeps 180 of them, dropping c0 to c19.
  for (int i = 0; i < 200; ++i) HCHTTPRequest::addSessionCookie(cookie("a.example", i));
  auto list = HCHTTPRequest::sessionCookies();
  ASSERT_EQ(list.size(), 180u);  // the oldest 20 of the domain made room
  EXPECT_EQ(list.front().name, "c20");

  HCHTTPRequest::addSessionCookie(cookie("a.example", 100, "new"));
  // Same domain, path and name: the newer value replaces the older one and moves to the end of the
  // list. The count stays 180.
  HCHTTPRequest::addSessionCookie(cookie("a.example", 100, "newer"));
  list = HCHTTPRequest::sessionCookies();
  ASSERT_EQ(list.size(), 180u);
  EXPECT_EQ(list.back().name, "c100");
  EXPECT_EQ(list.back().value, "newer");
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const net::Cookie& c) { return c.name == "c100"; }),
            1);
  // Another path or a domain cookie of the same name is another cookie of the same domain.
  auto wider = cookie(".a.example", 100);
  // A leading-dot domain makes a different key, but it counts toward the same domain's bound.
  // Adding it pushes out c20, so c21 becomes the oldest.
  HCHTTPRequest::addSessionCookie(wider);
  list = HCHTTPRequest::sessionCookies();
  ASSERT_EQ(list.size(), 180u);
  EXPECT_EQ(list.front().name, "c21");
  EXPECT_EQ(list.back().domain, ".a.example");

  // 3,000 in all: twenty more domains of 150 push out every cookie of the first one.
  for (int d = 0; d < 20; ++d)
    for (int i = 0; i < 150; ++i)
      HCHTTPRequest::addSessionCookie(cookie("d" + std::to_string(d) + ".example", i));
  // 20 domains of 150 is 3,000 cookies. Together with the 180 already held that makes 3,180, so
  // the oldest 180, all of the first domain's, go and the list holds 3,000.
  list = HCHTTPRequest::sessionCookies();
  ASSERT_EQ(list.size(), 3000u);
  EXPECT_EQ(list.front().domain, "d0.example");
  EXPECT_EQ(list.front().name, "c0");
}

// ---- A subclass on the protected surface

// A request family that signs its requests and keeps its body in a buffer of its own: the members a
// subclass overrides are called at the points they are documented for.
class SigningRequest : public HCHTTPRequest {
 public:
  // The constructor takes a Passkey, so the class can only be built through make() or
  // requestOfSameClass().
  explicit SigningRequest(Passkey key, std::optional<base::URL> url) : HCHTTPRequest(key, std::move(url)) {}
  static std::shared_ptr<SigningRequest> make(const std::string& url) {
    return std::make_shared<SigningRequest>(Passkey{}, base::URL::parse(url));
  }
  // Returns a copy of the hooks noted so far, taken under the lock.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 protected:
  // Copies such as HEADRequest() and copy() are built through this override, so they stay
  // SigningRequests.
  std::shared_ptr<HCHTTPRequest> requestOfSameClass(std::optional<base::URL> url) const override {
    return std::make_shared<SigningRequest>(Passkey{}, std::move(url));
  }
  void buildPostBody() override {
    note("buildPostBody");
    HCHTTPRequest::buildPostBody();
  }
  void buildRequestHeaders() override {
    note("buildRequestHeaders");
    // The signature is taken from the method at the moment the headers are built, before the base
    // class adds its own.
    addRequestHeader("X-Signature", "sig:" + requestMethod());
    HCHTTPRequest::buildRequestHeaders();
  }
  void requestFinished() override {
    note("requestFinished");
    HCHTTPRequest::requestFinished();
  }
  void markAsFinished() override {
    note("markAsFinished");
    HCHTTPRequest::markAsFinished();
  }

 private:
  void note(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  // Mutable so that calls(), a const member, can lock it. It guards calls_ between the hooks and
  // the test's reads.
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

TEST_F(HCHTTPRequestTest, SubclassHooksRunAndHeadCopiesKeepTheClass) {
  server.setHandler([](const testsupport::ReceivedRequest&) { return okReply("signed"); });
  auto r = SigningRequest::make(server.url("/s"));
  r->setDelegate(recorder);
  auto head = r->HEADRequest();
  // The HEAD copy keeps the subclass and switches only the method.
  EXPECT_NE(std::dynamic_pointer_cast<SigningRequest>(head), nullptr);
  EXPECT_EQ(head->requestMethod(), "HEAD");
  EXPECT_NE(std::dynamic_pointer_cast<SigningRequest>(r->copy()), nullptr);

  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  settleMain();
  EXPECT_EQ(recorder->finished, 1);
  EXPECT_EQ(server.requests()[0].header("X-Signature"), "sig:GET");
  // The hooks run in exactly this order for one plain GET: body, headers, finished, marked as
  // finished.
  EXPECT_EQ(r->calls(), (std::vector<std::string>{"buildPostBody", "buildRequestHeaders", "requestFinished",
                                                  "markAsFinished"}));
}

// ---- Download cache hooks

// A cache in memory: one stored copy per URL, usable when `fresh`.
class MemoryCache : public HCCacheDelegate {
 public:
  struct Entry {
    HCHeaderMap headers;
    std::string body;
  };
  // Asks to revalidate once a stored copy is stale. The setter ignores its argument.
  int defaultCachePolicy() const override { return CacheRevalidateWhenStale; }
  void setDefaultCachePolicy(int) override {}
  // Records the path and the calling thread for every ask. With no stored copy it refuses;
  // otherwise it accepts when the fresh flag is set, or when the server just confirmed the copy
  // with a 304.
  bool canUseCachedDataForRequest(HCHTTPRequest& r) override {
    std::lock_guard lock(mu);
    if (r.url()) askedOn.emplace_back(r.url()->path(), std::this_thread::get_id());
    if (!r.url() || !entries.count(r.url()->absoluteString())) return false;
    return fresh || r.responseStatusCode() == 304;
  }
  void storeResponseForRequest(HCHTTPRequest& r, double) override {
    std::lock_guard lock(mu);
    HCHeaderMap headers = r.responseHeaders();
    // The status is stored as a header alongside the reply's headers, so a later answer from the
    // cache can restore it.
    headers.set(HCCachedResponseStatusCodeHeader, std::to_string(r.responseStatusCode()));
    entries[r.url()->absoluteString()] = Entry{headers, r.responseData().value_or("")};
    ++stores;
  }
  void updateExpiryForRequest(HCHTTPRequest&, double) override { ++updates; }
  // Uses the request class's own expiry calculation.
  std::optional<base::Date> expiryDateForRequest(HCHTTPRequest& r, double maxAge) override {
    return HCHTTPRequest::expiryDateForRequest(r, maxAge);
  }
  std::optional<HCHeaderMap> cachedResponseHeadersForURL(const base::URL& u) override {
    std::lock_guard lock(mu);
    auto it = entries.find(u.absoluteString());
    return it == entries.end() ? std::nullopt : std::optional<HCHeaderMap>(it->second.headers);
  }
  std::optional<std::string> cachedResponseDataForURL(const base::URL& u) override {
    std::lock_guard lock(mu);
    auto it = entries.find(u.absoluteString());
    return it == entries.end() ? std::nullopt : std::optional<std::string>(it->second.body);
  }
  std::optional<std::string> pathToCachedResponseDataForURL(const base::URL& u) override {
    std::lock_guard lock(mu);
    // A marker path, returned only when a copy exists.
    return entries.count(u.absoluteString()) ? std::optional<std::string>("memory") : std::nullopt;
  }
  void removeCachedDataForURL(const base::URL& u) override {
    std::lock_guard lock(mu);
    entries.erase(u.absoluteString());
  }
  void clearCachedResponsesForStoragePolicy(int) override {
    std::lock_guard lock(mu);
    entries.clear();
  }
  // The threads the cache was asked on, by URL path, in order.
  std::vector<std::thread::id> threadsAskedFor(const std::string& path) {
    std::lock_guard lock(mu);
    std::vector<std::thread::id> threads;
    for (const auto& [p, thread] : askedOn)
      if (p == path) threads.push_back(thread);
    return threads;
  }
  // Guards entries and askedOn against the request's calls and the test's reads. Tests that fill
  // entries directly do so before any request starts.
  std::mutex mu;
  std::map<std::string, Entry> entries;
  std::vector<std::pair<std::string, std::thread::id>> askedOn;
  // Read by canUseCachedDataForRequest: when set, a stored copy is used without asking the server.
  std::atomic<bool> fresh{false};
  std::atomic<int> stores{0}, updates{0};
};

TEST_F(HCHTTPRequestTest, DownloadCacheHooksStoreRevalidateAndAnswer) {
  auto cache = std::make_shared<MemoryCache>();
  server.setHandler([](const testsupport::ReceivedRequest& req) {
    // Any revalidation is answered with a 304; a plain request gets the body and its validators.
    if (req.hasHeader("If-None-Match")) return HttpTestServer::response(304, "");
    return okReply("fresh body", {{"Etag", "\"v1\""}, {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}});
  });
  auto run = [&](bool fresh) {
    cache->fresh = fresh;
    auto rec = std::make_shared<Recorder>();
    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server.url("/c")), cache);
    r->setDelegate(rec);
    r->startAsynchronous();
    EXPECT_TRUE(base::RunLoop::main()->spinUntil([&] { return rec->ends() == 1; }));
    EXPECT_EQ(rec->finished, 1);
    return r;
  };
  // No stored copy yet, so the body is loaded from the server and stored once.
  auto first = run(false);  // loaded and stored
  EXPECT_FALSE(first->didUseCachedResponse());
  EXPECT_EQ(cache->stores, 1);
  // The stored copy is stale, so the request sends the stored Etag and Last-Modified as
  // validators. The 304 lets the cache answer and only updates the expiry.
  auto second = run(false);  // stale: asked with the stored validators, confirmed by a 304
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].header("If-None-Match"), "\"v1\"");
  EXPECT_EQ(sent[1].header("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_TRUE(second->didUseCachedResponse());
  EXPECT_EQ(cache->updates, 1);
  EXPECT_EQ(second->responseString(), "fresh body");
  // The status reported is the stored 200, not the 304 that confirmed it.
  EXPECT_EQ(second->responseStatusCode(), 200);
  // With the copy fresh, the server sees no third request and nothing is stored again.
  auto third = run(true);  // fresh: answered without a connection
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(third->didUseCachedResponse());
  EXPECT_EQ(third->responseString(), "fresh body");
  EXPECT_EQ(cache->stores, 1);
}

// What a request's listeners hear, by request tag, in order (main thread only).
class EventLog : public HCHTTPRequestDelegate {
 public:
  void requestFinished(const HCHTTPRequestPtr& r) override { add(*r, "delegate"); }
  void requestFailed(const HCHTTPRequestPtr& r) override { add(*r, "failed"); }
  // An ordinary member function that the queue is handed as its finished selector.
  void queueFinished(const HCHTTPRequestPtr& r) { add(*r, "queue"); }
  void add(const HCHTTPRequest& r, const std::string& what) {
    EXPECT_TRUE(base::RunLoop::isMainThread()) << what;
    // Events are grouped by the request's tag, so requests in one log must have distinct tags.
    events[r.tag()].push_back(what);
  }
  std::map<int, std::vector<std::string>> events;
};

// Makes the log the request's delegate and its progress and completion blocks.
void listen(const std::shared_ptr<EventLog>& log, const std::shared_ptr<HCHTTPRequest>& r) {
  r->setDelegate(log);
  // The blocks capture a raw pointer rather than the shared_ptr, so the request's own blocks do
  // not keep it alive.
  HCHTTPRequest* raw = r.get();
  r->setBytesReceivedBlock([log, raw](long long n, unsigned long long total) {
    log->add(*raw, "received " + std::to_string(n) + "/" + std::to_string(total));
  });
  r->setCompletionBlock([log, raw] { log->add(*raw, "block"); });
}

// A copy the cache may use as it is answers the request on the thread that started it, without the
// network thread, and the listeners hear it as they hear an answer from the network thread: on the
// main thread, never inside the call that started it, progress first, then the delegate, the block
// and the queue.
TEST_F(HCHTTPRequestTest, FreshHitIsAnsweredWhereItStartsAndHeardAsBefore) {
  auto cache = std::make_shared<MemoryCache>();
  cache->fresh = true;
  HCHeaderMap stored;
  stored.set("Content-Type", "text/plain; charset=utf-8");
  // Six bytes, matching the stored body, so progress is expected to read 6/6.
  stored.set("Content-Length", "6");
  // The status is restored from this header when the copy answers a request.
  stored.set(HCCachedResponseStatusCodeHeader, "200");
  const auto mainThread = std::this_thread::get_id();
  const std::vector<std::string> heard = {"received 6/6", "delegate", "block"};

  enum class Start { Main, OtherThread, Synchronous, Queue };
  const struct {
    const char* name;
    Start start;
  } rows[] = {
      {"asynchronous, from the main thread", Start::Main},
      {"asynchronous, from another thread", Start::OtherThread},
      {"synchronous", Start::Synchronous},
      {"six in a network queue", Start::Queue},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto log = std::make_shared<EventLog>();
    std::vector<std::shared_ptr<HCHTTPRequest>> requests;
    // Queue rows start six requests, the other rows one; each request gets a path of its own.
    for (int i = 0; i < (row.start == Start::Queue ? 6 : 1); ++i) {
      const std::string path = "/hit" + std::to_string(n++);
      // Filled directly, without the lock, before any request of the row starts.
      cache->entries[server.url(path)] = {stored, "stored"};
      auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server.url(path)), cache);
      r->setTag(i);
      listen(log, r);
      requests.push_back(r);
    }
    std::thread::id startedOn = mainThread;
    std::shared_ptr<HCNetworkQueue> queue;
    switch (row.start) {
      case Start::Main:
        requests[0]->startAsynchronous();
        break;
      case Start::OtherThread: {
        std::thread other([&] { requests[0]->startAsynchronous(); });
        // The thread ID is read before join(), while the thread is still joinable.
        startedOn = other.get_id();
        other.join();
        break;
      }
      case Start::Synchronous:
        requests[0]->startSynchronous();
        break;
      case Start::Queue:
        queue = HCNetworkQueue::queue();
        queue->setDelegate(log);
        queue->requestDidFinishSelector = &EventLog::queueFinished;
        for (const auto& r : requests) queue->addOperation(r);
        queue->go();
        break;
    }
    if (row.start != Start::Synchronous) {
      // Nothing may be heard inside the start call itself; the only exception is the synchronous
      // row, whose call returns after the end.
      EXPECT_TRUE(log->events.empty()) << "a listener was called inside the call that started the request";
    }
    // Waits until every request has logged at least the three expected events, or four with the
    // queue.
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] {
      return log->events.size() == requests.size() &&
             std::all_of(log->events.begin(), log->events.end(),
                         [&](const auto& e) { return e.second.size() >= heard.size() + (queue ? 1 : 0); });
    }));
    settleMain();
    int answeredOnMain = 0;
    for (const auto& r : requests) {
      SCOPED_TRACE(r->tag());
      std::vector<std::string> expected = heard;
      if (queue) {
        expected[0] = "received 1/6";  // a queue without accurate progress counts a request as one
        expected.push_back("queue");
      }
      EXPECT_EQ(log->events[r->tag()], expected);
      EXPECT_TRUE(r->didUseCachedResponse());
      EXPECT_EQ(r->responseStatusCode(), 200);
      EXPECT_EQ(r->responseHeaders().get("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(r->responseEncoding(), HCUTF8StringEncoding);
      EXPECT_EQ(r->responseString(), "stored");
      EXPECT_FALSE(r->connectionID());
      EXPECT_FALSE(r->isExecuting());
      // Headers are built before the cache is asked, so a hit still shows the default
      // Accept-Encoding.
      EXPECT_EQ(r->requestHeaders().get("Accept-Encoding"), "gzip");  // built as for any run
      auto threads = cache->threadsAskedFor(r->url()->path());
      // Each request asks the cache exactly once. Outside a queue, that ask happens on the thread
      // that started the request.
      ASSERT_EQ(threads.size(), 1u);
      if (!queue) {
        EXPECT_EQ(threads[0], startedOn);
      }
      // Counts how many queued requests were answered by an ask made on the main thread.
      answeredOnMain += threads[0] == mainThread ? 1 : 0;
    }
    // In a queue, a request that another one's end makes startable runs on the network thread.
    if (queue) {
      EXPECT_TRUE(answeredOnMain > 0 && answeredOnMain < 6) << answeredOnMain;
    }
  }
  // Every row was answered from the cache, so the server saw nothing.
  EXPECT_TRUE(server.requests().empty());
}

// A stored redirect that a fresh hit answers where the request started is followed like a loaded
// one, by a run on the network thread: the new location is loaded from there, not from the thread
// that started the request.
TEST_F(HCHTTPRequestTest, FreshStoredRedirectIsFollowedOnTheNetworkThread) {
  server.setHandler([](const testsupport::ReceivedRequest&) { return okReply("new body"); });
  auto cache = std::make_shared<MemoryCache>();
  cache->fresh = true;
  HCHeaderMap moved;
  moved.set("Location", server.url("/new"));
  // The stored copy is a 301 to the server's /new, with no body.
  moved.set(HCCachedResponseStatusCodeHeader, "301");
  cache->entries[server.url("/old")] = {moved, ""};
  auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server.url("/old")), cache);
  int redirects = 0;
  r->setRequestRedirectedBlock([&] { ++redirects; });
  ASSERT_TRUE(hctest::run(r)) << hctest::describe(*r);
  EXPECT_EQ(r->url()->path(), "/new");
  EXPECT_EQ(r->responseString(), "new body");
  // The final answer came from the network, so the request reports no cached response, and the
  // redirect block ran once.
  EXPECT_FALSE(r->didUseCachedResponse());
  EXPECT_EQ(redirects, 1);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/new");
  // The stored redirect is read on the thread that ran the request; the new location is asked
  // about on a different thread.
  EXPECT_EQ(cache->threadsAskedFor("/old"), std::vector<std::thread::id>{std::this_thread::get_id()});
  auto followed = cache->threadsAskedFor("/new");
  ASSERT_FALSE(followed.empty());
  EXPECT_NE(followed[0], std::this_thread::get_id());
}

TEST(HCHTTPRequestDatesTest, RFC1123DatesAndExpiry) {
  const struct {
    const char* text;
    std::optional<double> since1970;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777}, {"06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sun, 06 Nov 1994 08:49 GMT", 784111740},    {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = HCHTTPRequest::dateFromRFC1123String(std::string_view(c.text));
    ASSERT_EQ(d.has_value(), c.since1970.has_value());
    if (d) {
      EXPECT_EQ(d->timeIntervalSince1970(), *c.since1970);
    }
  }
  // An absent string also yields no date.
  EXPECT_FALSE(HCHTTPRequest::dateFromRFC1123String(std::nullopt));
}

TEST_F(HCHTTPRequestTest, AcceptedBasicCredentialsAreSentAgainInTheSession) {
  server.setHandler([](const testsupport::ReceivedRequest&) { return okReply("ok"); });
  auto first = get(server, "/a", recorder);
  first->setUsername("user");
  first->setPassword("pw");
  first->setAuthenticationScheme("Basic");
  first->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  // Basic credentials that were accepted are kept in the session store as one entry.
  ASSERT_EQ(HCHTTPRequest::sessionCredentialsStore().size(), 1u);
  auto second = get(server, "/b", recorder);
  second->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 2; }));
  // A later request with no credentials of its own sends the same Basic header to the same server.
  EXPECT_EQ(server.requests()[1].header("Authorization"), "Basic dXNlcjpwdw==");
  HCHTTPRequest::clearSession();
  // Clearing the session also empties the credentials store.
  EXPECT_TRUE(HCHTTPRequest::sessionCredentialsStore().empty());
}

}  // namespace
