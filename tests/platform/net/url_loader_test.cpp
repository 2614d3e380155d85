/*
 * Tests fetchSync, which blocks until a FetchResult is ready, and fetch, which calls back on the
 * run loop and returns a task that can be cancelled. A redirecting handler checks redirect
 * following, its limit, request headers reaching the last hop and the final URL. Scripted
 * connections that read a request and never answer check time-outs, one of them on a worker thread
 * whose run loop the main thread can stop if the wait does not end. HTTP error statuses and
 * oversized bodies show which outcomes count as results and which as errors.
 */
#include "platform/net/url_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "platform/net/errors.h"
#include "tests/platform/net/net_test_util.h"
#include "tests/support/http_test_server.h"

namespace net {
namespace {

using testsupport::HttpTestServer;

// "/r/<n>" redirects to "/r/<n-1>" until "/r/0", which answers; "/loop" redirects to itself.
HttpTestServer::Reply redirector() {
  return [](const testsupport::ReceivedRequest& r) {
    if (r.target == "/loop") return HttpTestServer::response(302, "", {{"Location", "/loop"}});
    if (r.target.rfind("/r/", 0) == 0) {
      // "/r/n" takes n redirects, alternating 301 for odd n and 307 for even, so "/r/5" takes
      // five; "/r/0" echoes the X-Test header, empty when it was not sent.
      int n = std::stoi(r.target.substr(3));
      if (n > 0) {
        int code = n % 2 ? 301 : 307;
        return HttpTestServer::response(code, "moved", {{"Location", "/r/" + std::to_string(n - 1)}});
      }
      return HttpTestServer::response(200, "arrived " + r.header("X-Test"), {{"X-Final", "yes"}});
    }
    return HttpTestServer::response(404, "none");
  };
}

TEST(URLLoader, FollowsRedirectsUpToTheLimit) {
  HttpTestServer server;
  server.setHandler(redirector());
  FetchOptions options;
  options.headers = {{"X-Test", "t"}};
  // Five redirects succeed and the X-Test header reaches the last hop; "/r/6" needs six and fails,
  // as does the endless "/loop".
  auto r = fetchSync(*base::URL::parse(server.url("/r/5")), options);
  ASSERT_TRUE(r.ok()) << r.error->description();
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(r.body, "arrived t");
  EXPECT_EQ(r.response->headerField("X-Final"), "yes");
  EXPECT_EQ(r.url->absoluteString(), server.url("/r/0"));

  auto six = fetchSync(*base::URL::parse(server.url("/r/6")));
  ASSERT_FALSE(six.ok());
  EXPECT_EQ(six.error->code(), kURLErrorHTTPTooManyRedirects);
  auto loop = fetchSync(*base::URL::parse(server.url("/loop")));
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error->code(), kURLErrorHTTPTooManyRedirects);

  auto missing = fetchSync(*base::URL::parse(server.url("/missing")));
  // An HTTP error status is still an ok result carrying its code and body.
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing.statusCode, 404);
  EXPECT_EQ(missing.body, "none");
}

TEST(URLLoader, AsyncFetchCallsBackOnceOnTheLoopAndTimesOut) {
  HttpTestServer server;
  // The first connection follows the script and never answers; later ones reach the redirect
  // handler.
  server.addConnectionScript({HttpTestServer::Step::readRequest(), HttpTestServer::Step::waitGate("never")});
  server.setHandler(redirector());
  FetchOptions options;
  options.timeout = 0.2;
  std::vector<FetchResult> results;
  auto task = fetch(*base::URL::parse(server.url("/slow")), options,
                    [&](FetchResult r) { results.push_back(std::move(r)); });
  // The callback runs on the main loop, so spinning it is what delivers the time-out.
  ASSERT_TRUE(testing::runUntil([&] { return !results.empty(); }));
  ASSERT_FALSE(results[0].ok());
  EXPECT_EQ(results[0].error->domain(), kNetworkErrorDomain);
  EXPECT_EQ(results[0].error->code(), kURLErrorTimedOut);

  // A cancelled fetch never calls back.
  bool called = false;
  auto cancelled = fetch(*base::URL::parse(server.url("/r/1")), {}, [&](FetchResult) { called = true; });
  // Cancelled at once, before the loop has run.
  cancelled->cancel();
  // The loop runs while this synchronous fetch waits, giving any pending callback of the cancelled
  // fetch its chance to run.
  auto after = fetchSync(*base::URL::parse(server.url("/r/2")));
  EXPECT_EQ(after.body, "arrived ");
  EXPECT_FALSE(called);
  // The timed-out fetch called back exactly once.
  EXPECT_EQ(results.size(), 1u);
  server.openGate("never");
}

// A synchronous fetch from a server that takes the request and never answers ends at its time-out: a
// fired timer does not end a run of the loop, so a wait that only runs its mode again never returns.
TEST(URLLoader, SynchronousFetchFromAServerThatNeverAnswersEndsAtItsTimeOut) {
  HttpTestServer server;
  server.addConnectionScript({HttpTestServer::Step::readRequest(), HttpTestServer::Step::waitGate("never")});
  constexpr double kTimeout = 0.5;
  std::promise<std::shared_ptr<base::RunLoop>> workerLoop;
  std::promise<std::pair<FetchResult, double>> outcome;
  // The worker hands its own run loop to the main thread before blocking, so the main thread can
  // stop it.
  std::thread worker([&] {
    workerLoop.set_value(base::RunLoop::current());
    FetchOptions options;
    options.timeout = kTimeout;
    const auto started = std::chrono::steady_clock::now();
    FetchResult r = fetchSync(*base::URL::parse(server.url("/mute")), options);
    outcome.set_value(
        {std::move(r), std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()});
  });
  auto loop = workerLoop.get_future().get();
  auto result = outcome.get_future();
  // Waits up to 10 s of real time for the worker's result.
  const bool ended = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ended) loop->stop();  // frees the stuck wait so that the thread can be joined
  worker.join();
  server.openGate("never");
  // Asserted only after the join and the gate, so a failure leaves no thread or waiting server
  // connection behind.
  ASSERT_TRUE(ended) << "the wait went on past its time-out";
  auto [r, seconds] = result.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->code(), kURLErrorTimedOut);
  // The fetch may not end before its time-out and must end within 2 s after it.
  EXPECT_GE(seconds, kTimeout);
  EXPECT_LT(seconds, kTimeout + 2);
}

TEST(URLLoader, BodyLimit) {
  HttpTestServer server;
  server.setHandler([](const auto&) { return HttpTestServer::response(200, std::string(100000, 'z')); });
  FetchOptions options;
  options.maxBodyBytes = 1000;
  auto r = fetchSync(*base::URL::parse(server.url("/")), options);
  // A 100000-byte body over a 1000-byte limit fails, and no partial body is returned.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->code(), kURLErrorDataLengthExceedsMaximum);
  EXPECT_TRUE(r.body.empty());
}

}  // namespace
}  // namespace net
