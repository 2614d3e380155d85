#include "src/Libs/HCHTTP/cache/HCNetworkQueue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "platform/base/loopback_listener.h"
#include "platform/base/runloop.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "tests/src/Libs/HCHTTP/hc_test_util.h"
#include "tests/support/http_test_server.h"

namespace {

using testsupport::HttpTestServer;

// The queue's delegate: records every forwarded call in order, by name and request tag.
class BatchListener : public HCHTTPRequestDelegate {
 public:
  void started(const HCHTTPRequestPtr& r) { events.push_back("start " + std::to_string(r->tag())); }
  void finished(const HCHTTPRequestPtr& r) { events.push_back("finish " + std::to_string(r->tag())); }
  void failed(const HCHTTPRequestPtr& r) {
    events.push_back("fail " + std::to_string(r->tag()));
    failures.push_back(r);
  }
  void batchDone(const std::shared_ptr<HCNetworkQueue>& q) {
    events.push_back("batch " + std::to_string(q->requestsCount()));
    ++batches;
  }
  std::vector<std::string> events;
  std::vector<HCHTTPRequestPtr> failures;
  int batches = 0;
};

class Indicator : public HCProgressDelegate {
 public:
  void setProgress(float p) override { progress.push_back(p); }
  std::vector<float> progress;
};

std::shared_ptr<HCNetworkQueue> listenedQueue(const std::shared_ptr<BatchListener>& listener) {
  auto q = HCNetworkQueue::queue();
  q->setDelegate(listener);
  q->requestDidStartSelector = &BatchListener::started;
  q->requestDidFinishSelector = &BatchListener::finished;
  q->requestDidFailSelector = &BatchListener::failed;
  q->queueDidFinishSelector = &BatchListener::batchDone;
  return q;
}

std::shared_ptr<HCHTTPRequest> tagged(const std::string& url, int tag) {
  auto r = HCHTTPRequest::requestWithURL(base::URL::parse(url));
  r->setTag(tag);
  return r;
}

// A URL on a port nothing listens on: the connection is refused.
std::string refusedURL() {
  base::LoopbackListener listener;
  EXPECT_TRUE(listener.start([](int fd) { ::close(fd); }));
  int port = listener.port();
  listener.stop();
  return "http://127.0.0.1:" + std::to_string(port) + "/refused";
}

TEST(HCNetworkQueueTest, OneFailureCancelsTheRestAndEndsTheBatchOnce) {
  // The two good requests are held by the server until the failure has been handled.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  HttpTestServer server;
  server.setHandler([&](const testsupport::ReceivedRequest&) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    return HttpTestServer::response(200, "late");
  });
  auto listener = std::make_shared<BatchListener>();
  auto q = listenedQueue(listener);
  q->setShowAccurateProgress(false);
  q->addOperation(tagged(server.url("/a"), 1));
  q->addOperation(tagged(server.url("/b"), 2));
  EXPECT_EQ(q->requestsCount(), 2);
  q->go();
  ASSERT_TRUE(server.waitForRequests(2));
  q->addOperation(tagged(refusedURL(), 3));
  EXPECT_EQ(q->totalBytesToDownload(), 3u);
  EXPECT_EQ(q->totalBytesToUpload(), 3u);

  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return listener->batches == 1; }));
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_EQ(listener->failures.size(), 3u);
  EXPECT_EQ(listener->failures[0]->tag(), 3);
  EXPECT_EQ(hctest::errorOf(*listener->failures[0]), HCConnectionFailureErrorType);
  for (size_t i = 1; i < 3; ++i)
    EXPECT_EQ(hctest::errorOf(*listener->failures[i]), HCRequestCancelledErrorType);
  EXPECT_EQ(listener->events.back(), "batch 0");
  EXPECT_EQ(std::count(listener->events.begin(), listener->events.end(), "batch 0"), 1);
  EXPECT_EQ(q->requestsCount(), 0);
  // The cancel cleared the sums.
  EXPECT_EQ(q->totalBytesToDownload(), 0u);
  EXPECT_EQ(q->bytesDownloadedSoFar(), 0u);
}

// With accurate progress, each GET added before go() runs after its HEAD request, which tells the
// size; the sums come out exact. A GET added after go() gets no HEAD request.
TEST(HCNetworkQueueTest, AccurateProgressSumsBytesWithHEADRequestsFirst) {
  const std::vector<std::string> bodies = {std::string(1000, 'a'), std::string(20000, 'b'),
                                           std::string(300, 'c')};
  HttpTestServer server;
  server.setHandler([&](const testsupport::ReceivedRequest& req) {
    size_t i = static_cast<size_t>(req.target[1] - '0');
    std::string reply = HttpTestServer::response(200, bodies[i]);
    if (req.method == "HEAD") reply.resize(reply.find("\r\n\r\n") + 4);
    return reply;
  });
  auto listener = std::make_shared<BatchListener>();
  auto indicator = std::make_shared<Indicator>();
  auto q = listenedQueue(listener);
  q->setShowAccurateProgress(true);
  q->setDownloadProgressDelegate(indicator);
  for (int i = 0; i < 2; ++i) {
    auto r = tagged(server.url("/" + std::to_string(i)), i);
    r->setAllowCompressedResponse(false);
    q->addOperation(r);
  }
  q->go();
  auto late = tagged(server.url("/2"), 2);
  late->setAllowCompressedResponse(false);
  q->addOperation(late);
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return listener->batches == 1; }));

  EXPECT_EQ(std::count_if(listener->events.begin(), listener->events.end(),
                          [](const std::string& e) { return e.rfind("finish", 0) == 0; }),
            3);
  std::vector<std::string> seen;
  for (const auto& req : server.requests()) seen.push_back(req.method + " " + req.target);
  for (const char* path : {"/0", "/1"}) {
    auto head = std::find(seen.begin(), seen.end(), std::string("HEAD ") + path);
    auto get = std::find(seen.begin(), seen.end(), std::string("GET ") + path);
    ASSERT_NE(head, seen.end()) << path;
    ASSERT_NE(get, seen.end()) << path;
    EXPECT_LT(head, get) << path;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "HEAD /2"), 0);
  EXPECT_EQ(seen.size(), 5u);
  // The late GET tells its size with its own headers.
  EXPECT_EQ(q->totalBytesToDownload(), 21300u);
  EXPECT_EQ(q->bytesDownloadedSoFar(), 21300u);
  ASSERT_TRUE(base::RunLoop::main()->spinUntil(
      [&] { return !indicator->progress.empty() && indicator->progress.back() == 1.0f; }));
  EXPECT_EQ(indicator->progress.front(), 0.0f);  // reset when set
}

TEST(HCNetworkQueueTest, SuspendedUntilGoAndOnlyRequestsAdmitted) {
  HttpTestServer server;
  server.setHandler([](const testsupport::ReceivedRequest&) { return HttpTestServer::response(200, "x"); });
  auto listener = std::make_shared<BatchListener>();
  auto q = listenedQueue(listener);
  q->addOperation(tagged(server.url("/queued"), 1));
  EXPECT_THROW(
      {
        try {
          q->addOperation(base::BlockOperation::create([] {}));
        } catch (const base::Exception& e) {
          EXPECT_EQ(e.name(), "AttemptToAddInvalidRequest");
          EXPECT_EQ(e.reason(),
                    "Attempted to add an object that was not an HCHTTPRequest to an HCNetworkQueue");
          throw;
        }
      },
      base::Exception);
  q->addHEADOperation(base::BlockOperation::create([] {}));  // ignored
  EXPECT_EQ(q->requestsCount(), 1);

  // A request through the shared queue gets through while the suspended one waits.
  auto direct = tagged(server.url("/direct"), 9);
  bool done = false;
  direct->setCompletionBlock([&] { done = true; });
  direct->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return done; }));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/direct");
  EXPECT_TRUE(listener->events.empty());

  // reset drops the listeners and names but keeps the redirect name; a copy starts suspended.
  q->requestWillRedirectSelector = &HCHTTPRequestRedirectDelegate::requestWillRedirectToURL;
  auto copy = q->copy();
  EXPECT_TRUE(copy->isSuspended());
  EXPECT_EQ(copy->delegate(), listener);
  EXPECT_TRUE(copy->queueDidFinishSelector);
  EXPECT_EQ(copy->requestsCount(), 0);
  q->reset();
  EXPECT_TRUE(q->isSuspended());
  EXPECT_FALSE(q->delegate());
  EXPECT_FALSE(q->requestDidFinishSelector);
  EXPECT_FALSE(q->queueDidFinishSelector);
  EXPECT_TRUE(q->requestWillRedirectSelector);
  // The cancelled request passes through the queue once it runs again.
  q->go();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return q->operationCount() == 0; }));
  EXPECT_EQ(server.requests().size(), 1u);
}

// A queue that is filled and dropped without ever running, or reset and dropped, frees itself and
// its requests (the requests point back at their queue without owning it). With accurate progress the
// GETs also wait on HEAD requests of their own.
TEST(HCNetworkQueueTest, QueueDroppedUnrunOrAfterResetFreesItselfAndItsRequests) {
  for (bool resetFirst : {false, true}) {
    SCOPED_TRACE(resetFirst ? "reset, then dropped" : "dropped unrun");
    auto listener = std::make_shared<BatchListener>();
    std::weak_ptr<HCNetworkQueue> queue;
    std::vector<std::weak_ptr<base::Operation>> requests;
    {
      auto q = listenedQueue(listener);
      q->setShowAccurateProgress(true);
      for (int i = 0; i < 2; ++i) q->addOperation(tagged("http://127.0.0.1:9/never-" + std::to_string(i), i));
      for (const auto& op : q->operations()) requests.push_back(op);
      if (resetFirst) q->reset();
      queue = q;
    }
    EXPECT_EQ(requests.size(), 4u);  // two GETs, two HEADs
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] {
      return queue.expired() &&
             std::all_of(requests.begin(), requests.end(), [](const auto& r) { return r.expired(); });
    }));
    EXPECT_TRUE(listener->events.empty());
  }
}

// A started queue may be let go at once: it holds itself until its batch has ended, reports to its
// delegate, and then goes.
TEST(HCNetworkQueueTest, StartedQueueLivesUntilItsBatchEnds) {
  HttpTestServer server;
  server.setHandler([](const testsupport::ReceivedRequest&) { return HttpTestServer::response(200, "x"); });
  auto listener = std::make_shared<BatchListener>();
  std::weak_ptr<HCNetworkQueue> queue;
  {
    auto q = listenedQueue(listener);
    for (int i = 0; i < 3; ++i) q->addOperation(tagged(server.url("/" + std::to_string(i)), i));
    q->go();
    queue = q;
  }
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return listener->batches == 1; }));
  EXPECT_EQ(std::count_if(listener->events.begin(), listener->events.end(),
                          [](const std::string& e) { return e.rfind("finish", 0) == 0; }),
            3);
  EXPECT_EQ(listener->events.back(), "batch 0");
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return queue.expired(); }));
}

}  // namespace
