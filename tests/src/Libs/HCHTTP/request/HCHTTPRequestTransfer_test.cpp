// HCHTTPRequest over TLS, HEAD copies feeding their main request, downloads to a file (plain, gzip,
// resumed) and bandwidth throttling on the virtual clock.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/dispatch.h"
#include "platform/base/runloop.h"
#include "platform/device/environment.h"
#include "platform/net/cookie_store.h"
#include "platform/net/errors.h"
#include "platform/net/read_stream.h"
#include "src/Libs/HCHTTP/cache/HCDownloadCache.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequest.h"
#include "src/Libs/HCHTTP/request/HCHTTPRequestShared.h"
#include "src/Libs/HCHTTP/transfer/HCBodyEntity.h"
#include "src/Libs/HCHTTP/transfer/HCCoderFiles.h"
#include "src/Libs/HCHTTP/transfer/HCDataCompressor.h"
#include "src/Libs/Reachability/ReachabilityEnvironment.h"
#include "tests/src/Libs/HCHTTP/hc_test_util.h"
#include "tests/support/failing_new.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HttpTestServer;
using testsupport::ReceivedRequest;

class Recorder : public HCHTTPRequestDelegate {
 public:
  void requestFinished(const HCHTTPRequestPtr&) override { ++finished; }
  void requestFailed(const HCHTTPRequestPtr&) override { ++failed; }
  int ends() const { return finished + failed; }
  std::atomic<int> finished{0}, failed{0};
};

std::string patterned(size_t size) {
  std::string s(size, '\0');
  unsigned seed = 7;
  for (auto& c : s) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  return s;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net::CookieStore::shared().removeAll();
    HCHTTPRequest::clearSession();
  }

  std::shared_ptr<HCHTTPRequest> request(const std::string& url) {
    auto r = HCHTTPRequest::requestWithURL(base::URL::parse(url));
    r->setDelegate(recorder);
    return r;
  }
  bool run(const std::shared_ptr<HCHTTPRequest>& r) {
    int before = recorder->ends();
    r->startAsynchronous();
    return base::RunLoop::main()->spinUntil([&] { return recorder->ends() > before; });
  }

  testsupport::TempDir tmp_{"hc_transfer"};
  fs::path dir_ = tmp_.path();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// ---- TLS

TEST_F(TransferTest, TlsTrustAndTheAcceptAnySwitch) {
  const auto& ca = testsupport::TestCA::shared();
  net::ReadStream::setDefaultExtraCAFile(ca.caFile());
  auto selfSigned = ca.selfSigned({"IP:127.0.0.1"}, "hc_self");
  struct Case {
    const char* name;
    std::string cert, key;
    bool validates;
    bool ok;
  } cases[] = {
      {"signed by the test CA", ca.serverCertFile(), ca.serverKeyFile(), true, true},
      {"self-signed, validated", selfSigned.certFile, selfSigned.keyFile, true, false},
      {"self-signed, accept any", selfSigned.certFile, selfSigned.keyFile, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server(HttpTestServer::TLS{c.cert, c.key});
    server.setHandler([](const ReceivedRequest&) { return HttpTestServer::response(200, "secure"); });
    auto r = request(server.url("/s"));
    ASSERT_EQ(r->url()->scheme(), "https");
    r->setValidatesSecureCertificate(c.validates);
    ASSERT_TRUE(run(r));
    if (c.ok) {
      EXPECT_FALSE(r->error());
      EXPECT_EQ(r->responseStatusCode(), 200);
      EXPECT_EQ(r->responseString(), "secure");
    } else {
      ASSERT_TRUE(r->error());
      EXPECT_EQ(hctest::errorOf(*r), HCConnectionFailureErrorType);
      EXPECT_EQ(r->error()->localizedDescription(),
                "A connection failure occurred: SSL problem (Possible causes may include a "
                "bad/expired/self-signed certificate, clock set to wrong date)");
      auto underlying = r->error()->userInfo().objectForKey(base::kUnderlyingErrorKey);
      ASSERT_TRUE(underlying);
      EXPECT_TRUE(server.requests().empty());
    }
  }
  net::ReadStream::setDefaultExtraCAFile("");
}

TEST_F(TransferTest, PooledTlsConnectionsServeOnlyTheSameTrustSettings) {
  const auto& ca = testsupport::TestCA::shared();
  net::ReadStream::setDefaultExtraCAFile(ca.caFile());
  auto wrongName = ca.issue({"DNS:other.test"}, "hc_wrong_name");
  HttpTestServer server(HttpTestServer::TLS{wrongName.certFile, wrongName.keyFile});
  server.setHandler([](const ReceivedRequest&) { return HttpTestServer::response(200, "secure"); });
  // Validation off: the certificate for another name is accepted, and the connection is kept.
  auto lax = request(server.url("/lax"));
  lax->setValidatesSecureCertificate(false);
  ASSERT_TRUE(run(lax));
  ASSERT_FALSE(lax->error()) << lax->error()->localizedDescription();
  // Validation on: the kept connection is not taken; a new handshake finds the wrong name.
  auto strict = request(server.url("/strict"));
  ASSERT_TRUE(run(strict));
  ASSERT_TRUE(strict->error());
  EXPECT_EQ(hctest::errorOf(*strict), HCConnectionFailureErrorType);
  EXPECT_EQ(strict->error()->localizedDescription(),
            "A connection failure occurred: SSL problem (Possible causes may include a "
            "bad/expired/self-signed certificate, clock set to wrong date)");
  EXPECT_NE(strict->connectionID(), lax->connectionID());
  EXPECT_EQ(server.requests().size(), 1u);
  net::ReadStream::setDefaultExtraCAFile("");
}

// ---- HEAD copies

TEST_F(TransferTest, HeadCopySendsTheMainRequestsHeadersAndFeedsItsSize) {
  struct Case {
    const char* contentLength;
    uint64_t mainLength;
    bool mainAccurate;
  } cases[] = {{"1234", 1234, true}, {"20", 0, false}};  // 20: an empty gzip body, not a size
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentLength);
    HttpTestServer server;
    server.setHandler([&](const ReceivedRequest&) {
      return std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + c.contentLength + "\r\n\r\n";
    });
    auto main = request(server.url("/file"));
    main->addRequestHeader("X-CLIENT-ID", "42");
    net::Cookie cookie;
    cookie.name = "sid";
    cookie.value = "abc";
    cookie.domain = "127.0.0.1";
    main->setRequestCookies({cookie});
    main->setUseCookiePersistence(false);
    main->setPostBody("not for HEAD");

    auto head = main->HEADRequest();
    EXPECT_EQ(head->mainRequest(), main);
    EXPECT_EQ(head->requestMethod(), "HEAD");
    bool ended = false;
    head->setCompletionBlock([&] { ended = true; });  // a HEAD copy reports no end of its own
    head->startAsynchronous();
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return head->complete() && !head->isExecuting(); }));
    base::RunLoop::main()->spinUntil([] { return false; }, std::chrono::duration<double>(0.1));

    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "HEAD");
    EXPECT_EQ(sent[0].header("X-CLIENT-ID"), "42");
    EXPECT_EQ(sent[0].header("Cookie"), "sid=abc");
    EXPECT_TRUE(sent[0].body.empty());
    EXPECT_FALSE(sent[0].hasHeader("Content-Length"));
    EXPECT_EQ(main->contentLength(), c.mainLength);
    EXPECT_EQ(head->contentLength(), 0u);
    EXPECT_EQ(main->showAccurateProgress(), c.mainAccurate);
    EXPECT_FALSE(ended);
    EXPECT_EQ(recorder->ends(), 0);
  }
}

TEST_F(TransferTest, HeadCopyFailurePassesToTheMainRequest) {
  HttpTestServer server;
  server.addConnectionScript({HttpTestServer::Step::readRequest(),
                              HttpTestServer::Step::send("garbage\r\n\r\n"), HttpTestServer::Step::close()});
  auto main = request(server.url("/file"));
  auto head = main->HEADRequest();
  head->setShouldAttemptPersistentConnection(false);
  head->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }));
  EXPECT_EQ(recorder->failed, 1);  // the main request's delegate hears of it
  ASSERT_TRUE(main->error());
  EXPECT_EQ(hctest::errorOf(*main), HCConnectionFailureErrorType);
  EXPECT_EQ(head->error(), main->error());
}

// ---- Downloads to a file

TEST_F(TransferTest, DownloadsToTheDestinationThroughATemporaryFile) {
  const std::string body = patterned(300000);  // larger than one read buffer
  const std::string gz = *HCDataCompressor::compressData(body, nullptr);
  const size_t kHave = 100000;
  struct Case {
    const char* name;
    bool gzip, resume;
  } cases[] = {{"plain", false, false}, {"gzip", true, false}, {"resumed", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.setHandler([&](const ReceivedRequest& req) {
      if (c.gzip) return HttpTestServer::response(200, gz, {{"Content-Encoding", "gzip"}});
      if (req.hasHeader("Range")) {
        EXPECT_EQ(req.header("Range"), "bytes=" + std::to_string(kHave) + "-");
        return HttpTestServer::response(
            206, std::string_view(body).substr(kHave),
            {{"ETag", "\"v1\""},
             {"Content-Range", "bytes " + std::to_string(kHave) + "-" + std::to_string(body.size() - 1) +
                                   "/" + std::to_string(body.size())}});
      }
      return HttpTestServer::response(200, body, {{"ETag", "\"v1\""}});
    });
    fs::path destination = dir_ / (std::string(c.name) + ".bin");
    fs::path partial = dir_ / (std::string(c.name) + ".part");
    auto r = request(server.url("/file"));
    r->setDownloadDestinationPath(destination.string());
    if (c.resume) {
      std::ofstream(partial, std::ios::binary) << body.substr(0, kHave);
      ASSERT_TRUE(
          static_cast<bool>(HCBodyEntity{"", "\"v1\"", "", body.size()}.writeRecord(partial.string())));
      r->setTemporaryFileDownloadPath(partial.string());
      r->setAllowResumeForFileDownloads(true);
    }
    ASSERT_TRUE(run(r));
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
    EXPECT_TRUE(readFile(destination) == body);
    EXPECT_TRUE(r->rawResponseData().empty());  // nothing was kept in memory
    EXPECT_TRUE(r->temporaryFileDownloadPath().empty());
    if (c.resume) {
      EXPECT_EQ(r->partialDownloadSize(), kHave);
      EXPECT_FALSE(fs::exists(partial));
    }
  }
  // Nothing but the destinations is left in the folder.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 3u);
}

// A request whose finished gzip download, once it is being inflated, waits for the test to open a gate.
class GatedInflateRequest : public HCHTTPRequest {
 public:
  GatedInflateRequest(Passkey key, std::optional<base::URL> url) : HCHTTPRequest(key, std::move(url)) {}
  static std::shared_ptr<GatedInflateRequest> make(const std::string& url) {
    return std::make_shared<GatedInflateRequest>(Passkey{}, base::URL::parse(url));
  }
  std::promise<void> inflating;
  std::shared_future<void> gate;
  std::atomic<bool> gateOpened{false};

 protected:
  base::ErrorPtr inflateDownloadedFile(const std::string& source, const std::string& destination) override {
    inflating.set_value();
    gateOpened = gate.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    return HCHTTPRequest::inflateDownloadedFile(source, destination);
  }
};

TEST_F(TransferTest, InflatingAFinishedDownloadLeavesTheNetworkThreadToOtherRequests) {
  const std::string body = patterned(1 << 20);
  const std::string gz = *HCDataCompressor::compressData(body, nullptr);
  HttpTestServer server;
  server.setHandler([&](const ReceivedRequest& req) {
    if (req.target == "/gz") return HttpTestServer::response(200, gz, {{"Content-Encoding", "gzip"}});
    return HttpTestServer::response(200, "small");
  });
  auto big = GatedInflateRequest::make(server.url("/gz"));
  big->setDelegate(recorder);
  big->setDownloadDestinationPath((dir_ / "big.bin").string());
  std::promise<void> open;
  big->gate = open.get_future().share();
  auto inflating = big->inflating.get_future();
  big->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil(
      [&] { return inflating.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));

  // The first request is held inside its inflation; another one still runs to its end.
  auto small = request(server.url("/small"));
  ASSERT_TRUE(run(small));
  EXPECT_EQ(small->responseString(), "small");
  EXPECT_EQ(recorder->finished, 1);
  EXPECT_FALSE(big->isFinished());

  open.set_value();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 2; }));
  EXPECT_TRUE(big->gateOpened);
  ASSERT_FALSE(big->error()) << big->error()->localizedDescription();
  EXPECT_TRUE(readFile(dir_ / "big.bin") == body);
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1u);  // the temporary file is gone
}

// A request whose finished gzip download is inflated without the memory for the inflation's buffers.
class NoMemoryInflateRequest : public HCHTTPRequest {
 public:
  NoMemoryInflateRequest(Passkey key, std::optional<base::URL> url) : HCHTTPRequest(key, std::move(url)) {}
  static std::shared_ptr<NoMemoryInflateRequest> make(const std::string& url) {
    return std::make_shared<NoMemoryInflateRequest>(Passkey{}, base::URL::parse(url));
  }

 protected:
  base::ErrorPtr inflateDownloadedFile(const std::string& source, const std::string& destination) override {
    testsupport::FailingAllocations noBuffers(hchttp::detail::kCoderFileChunk);
    return HCHTTPRequest::inflateDownloadedFile(source, destination);
  }
};

// A download cache without any memory to keep a reply.
class NoMemoryCache : public HCDownloadCache {
 public:
  void storeResponseForRequest(HCHTTPRequest& request, double maxAge) override {
    testsupport::FailingAllocations nothing;
    HCDownloadCache::storeResponseForRequest(request, maxAge);
  }
};

// A finished gzip download fails its request when memory runs out on the way to its end: inflated on
// the worker or on the caller's thread, or stored in the cache once a worker inflated it. It never
// leaves the request unended, nor a half-made file beside the destination.
TEST_F(TransferTest, ADownloadWithoutTheMemoryToEndItFails) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  const std::string gz = *HCDataCompressor::compressData(patterned(1 << 20), nullptr);
  HttpTestServer server;
  server.setHandler([&](const ReceivedRequest&) {
    return HttpTestServer::response(200, gz, {{"Content-Encoding", "gzip"}});
  });
  testsupport::TempDir cacheDir{"hc_transfer_cache"};
  auto cache = std::make_shared<NoMemoryCache>();
  cache->setStoragePath(cacheDir.path().string());
  const struct {
    const char* name;
    bool synchronous;
    bool caching;  // memory runs out in the cache, not in the inflation
  } cases[] = {
      {"inflated on a worker", false, false},
      {"inflated on the caller's thread", true, false},
      {"cached after a worker inflated it", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<HCHTTPRequest> r;
    if (c.caching) {
      r = HCHTTPRequest::requestWithURL(base::URL::parse(server.url("/gz")));
      r->setDownloadCache(cache);
    } else {
      r = NoMemoryInflateRequest::make(server.url("/gz"));
    }
    r->setDelegate(recorder);
    const fs::path destination = dir_ / "inflated.bin";
    r->setDownloadDestinationPath(destination.string());
    const int before = recorder->ends();
    if (c.synchronous) {
      r->startSynchronous();
    } else {
      r->startAsynchronous();
    }
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() > before; }))
        << "the request never ended";
    ASSERT_TRUE(r->error());
    EXPECT_EQ(recorder->finished, 0);
    if (c.caching) continue;  // the body was put in place before the cache was asked
    EXPECT_FALSE(fs::exists(destination));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

// Workers a test left refusing every allocation, not yet let allocate again.
std::atomic<int> gWorkersLeftFailing{0};

// Runs `n` tasks on the pool at once (each waits until all of them run), so that n workers exist, and
// returns how many of them found their allocations failing; each such worker may allocate again.
int tasksFindingNoMemory(int n) {
  struct Meeting {
    std::mutex mu;
    std::condition_variable cv;
    int arrived = 0;
    int poisoned = 0;
  };
  auto m = std::make_shared<Meeting>();
  for (int i = 0; i < n; ++i)
    base::dispatchGlobal([m, n] {
      const bool poisoned = testsupport::failing_new_detail::tFailFrom != 0;
      if (poisoned) {
        testsupport::failing_new_detail::tFailFrom = 0;
        --gWorkersLeftFailing;
      }
      std::unique_lock lock(m->mu);
      m->poisoned += poisoned;
      ++m->arrived;
      m->cv.notify_all();
      m->cv.wait_for(lock, std::chrono::seconds(20), [&] { return m->arrived == n; });
    });
  std::unique_lock lock(m->mu);
  EXPECT_TRUE(m->cv.wait_for(lock, std::chrono::seconds(20), [&] { return m->arrived == n; }));
  return m->poisoned;
}

// Before the test below: a pool of many workers, as earlier tests of the program may leave.
TEST_F(TransferTest, ManyWorkersRunTasksAtOnce) {
  EXPECT_EQ(tasksFindingNoMemory(64), 0);
}

// A request whose worker, once the finished gzip download is inflated, has no memory left for the
// rest of its task: what it hands back to the request's thread.
class NoMemoryAfterInflatingRequest : public HCHTTPRequest {
 public:
  NoMemoryAfterInflatingRequest(Passkey key, std::optional<base::URL> url)
      : HCHTTPRequest(key, std::move(url)) {}
  static std::shared_ptr<NoMemoryAfterInflatingRequest> make(const std::string& url) {
    return std::make_shared<NoMemoryAfterInflatingRequest>(Passkey{}, base::URL::parse(url));
  }

 protected:
  base::ErrorPtr inflateDownloadedFile(const std::string& source, const std::string& destination) override {
    base::ErrorPtr error = HCHTTPRequest::inflateDownloadedFile(source, destination);
    ++gWorkersLeftFailing;
    testsupport::failing_new_detail::tFailFrom = 1;  // the worker's task ends without memory
    return error;
  }
};

// The worker that inflated a finished gzip download runs out of memory handing the request back to
// its thread: the request still ends, and no temporary file stays behind.
TEST_F(TransferTest, AWorkerWithoutTheMemoryToHandBackAnInflatedDownloadStillEndsIt) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  const std::string gz = *HCDataCompressor::compressData(patterned(1 << 16), nullptr);
  HttpTestServer server;
  server.setHandler([&](const ReceivedRequest&) {
    return HttpTestServer::response(200, gz, {{"Content-Encoding", "gzip"}});
  });
  auto r = NoMemoryAfterInflatingRequest::make(server.url("/gz"));
  r->setDelegate(recorder);
  r->setDownloadDestinationPath((dir_ / "inflated.bin").string());
  r->startAsynchronous();
  const bool ended = base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; });
  // Meetings of ever more tasks, until the worker left failing has taken one and may allocate again.
  for (int n = 16; gWorkersLeftFailing > 0 && n <= 512; n *= 2) tasksFindingNoMemory(n);
  EXPECT_EQ(gWorkersLeftFailing, 0);
  EXPECT_TRUE(ended) << "the request never ended";
  EXPECT_EQ(recorder->finished + recorder->failed, 1);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename() != "inflated.bin") left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

// A download cache on whose thread memory runs out wholly as it stores a reply: nothing more can be
// had there, not even the request's failure, until the test gives the memory back.
class CacheThatExhaustsMemory : public HCDownloadCache {
 public:
  void storeResponseForRequest(HCHTTPRequest&, double) override {
    testsupport::failing_new_detail::tFailFrom = 1;
    exhausted = true;
    throw std::bad_alloc();
  }
  std::atomic<bool> exhausted{false};
};

// A request that runs out of memory so wholly that not even its failure can be made still fails once
// memory is back, rather than stay unended.
TEST_F(TransferTest, ARequestOutOfAllMemoryFailsOnceMemoryIsBack) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  HttpTestServer server;
  server.setHandler([&](const ReceivedRequest&) { return HttpTestServer::response(200, "body"); });
  testsupport::TempDir cacheDir{"hc_transfer_exhausted"};
  auto cache = std::make_shared<CacheThatExhaustsMemory>();
  cache->setStoragePath(cacheDir.path().string());
  auto r = HCHTTPRequest::requestWithURL(base::URL::parse(server.url("/page")));
  r->setDownloadCache(cache);
  r->setDelegate(recorder);
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return cache->exhausted.load(); }));
  hchttp::detail::networkRunLoop()->perform([] { testsupport::failing_new_detail::tFailFrom = 0; });
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; }))
      << "the request never ended";
  EXPECT_EQ(recorder->failed, 1);
  ASSERT_TRUE(r->error());
  EXPECT_EQ(r->error()->localizedDescription(), "Out of memory while the reply was read");
}

// After the test above: no worker of the pool is left refusing every allocation.
TEST_F(TransferTest, NoWorkerIsLeftWithoutMemoryByTheTestsBefore) {
  EXPECT_EQ(tasksFindingNoMemory(64), 0);
}

// A request whose worker runs out of memory for good while it inflates the finished gzip download:
// its buffer cannot be had, and then nothing else either (the error that says so included).
class NoMemoryWhileInflatingRequest : public HCHTTPRequest {
 public:
  NoMemoryWhileInflatingRequest(Passkey key, std::optional<base::URL> url)
      : HCHTTPRequest(key, std::move(url)) {}
  static std::shared_ptr<NoMemoryWhileInflatingRequest> make(const std::string& url) {
    return std::make_shared<NoMemoryWhileInflatingRequest>(Passkey{}, base::URL::parse(url));
  }

 protected:
  base::ErrorPtr inflateDownloadedFile(const std::string& source, const std::string& destination) override {
    testsupport::FailingAllocations failing(hchttp::detail::kCoderFileChunk,
                                            testsupport::FailingAllocations::Then::Everything);
    return HCHTTPRequest::inflateDownloadedFile(source, destination);
  }
};

// The worker inflating a finished gzip download runs out of memory: the request fails, and the file the
// inflation had begun beside the destination goes with it.
TEST_F(TransferTest, AnInflationOutOfMemoryLeavesNoFileBesideTheDestination) {
  LW_NEEDS_FAILING_ALLOCATIONS();
  const std::string gz = *HCDataCompressor::compressData(patterned(1 << 16), nullptr);
  HttpTestServer server;
  server.setHandler([&](const ReceivedRequest&) {
    return HttpTestServer::response(200, gz, {{"Content-Encoding", "gzip"}});
  });
  auto r = NoMemoryWhileInflatingRequest::make(server.url("/gz"));
  r->setDelegate(recorder);
  r->setDownloadDestinationPath((dir_ / "inflated.bin").string());
  r->startAsynchronous();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() == 1; })) << "never ended";
  EXPECT_EQ(recorder->failed, 1);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(TransferTest, CutDownloadFailsAndLeavesNoFile) {
  HttpTestServer server;
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
  server.addConnectionScript({HttpTestServer::Step::readRequest(),
                              HttpTestServer::Step::send(head + std::string(5000, 'x')),
                              HttpTestServer::Step::close()});
  fs::path destination = dir_ / "cut.bin";
  auto r = request(server.url("/file"));
  r->setShouldAttemptPersistentConnection(false);
  r->setDownloadDestinationPath(destination.string());
  ASSERT_TRUE(run(r));
  ASSERT_TRUE(r->error());
  EXPECT_EQ(hctest::errorOf(*r), HCConnectionFailureErrorType);
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_TRUE(r->temporaryFileDownloadPath().empty());
}

// The head, part of the body and the end of the connection arrive together (both times: the request
// tries once more on a new connection): the failed request keeps the status and the headers, and the
// bytes were read.
TEST_F(TransferTest, ReplyCutWithItsHeadKeepsWhatArrived) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nX-Part: yes\r\n\r\n";
  for (size_t bytes : {size_t{300}, size_t{0}}) {
    SCOPED_TRACE(bytes);
    HttpTestServer server;
    for (int i = 0; i < 2; ++i)
      server.addConnectionScript({HttpTestServer::Step::readRequest(),
                                  HttpTestServer::Step::sendAndClose(head + std::string(bytes, 'x'))});
    auto r = request(server.url("/page"));
    ASSERT_TRUE(run(r));
    EXPECT_EQ(hctest::errorOf(*r), HCConnectionFailureErrorType);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(r->responseStatusCode(), 200);
    EXPECT_EQ(r->responseHeaders().get("X-Part"), "yes");
    // The body of a failed request is not kept in memory, but it was read.
    EXPECT_EQ(r->totalBytesRead(), bytes);
  }
}

// A resumable download cut right after its head keeps the bytes that came with it, a fresh one as a
// resumed one: the second try asks for the rest, and what it brought before its own cut is kept too.
TEST_F(TransferTest, CutResumableDownloadKeepsTheBytesThatArrived) {
  const std::string body = patterned(20000);
  const size_t kFirst = 3000, kSecond = 4000;
  auto from = [&](size_t start, size_t count) {
    return "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes " + std::to_string(start) +
           "-19999/20000\r\n" + "Content-Length: " + std::to_string(body.size() - start) + "\r\n\r\n" +
           body.substr(start, count);
  };
  for (size_t had : {size_t{0}, size_t{2000}}) {
    SCOPED_TRACE(had);
    HttpTestServer server;
    server.addConnectionScript({HttpTestServer::Step::readRequest(),
                                HttpTestServer::Step::sendAndClose(
                                    had ? from(had, kFirst)
                                        : "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nContent-Length: 20000\r\n\r\n" +
                                              body.substr(0, kFirst))});
    server.addConnectionScript({HttpTestServer::Step::readRequest(),
                                HttpTestServer::Step::sendAndClose(from(had + kFirst, kSecond))});
    fs::path partial = dir_ / "cut.part";
    fs::remove(partial);
    fs::remove(HCBodyEntity::recordPath(partial.string()));
    if (had) {
      std::ofstream(partial, std::ios::binary) << body.substr(0, had);
      ASSERT_TRUE(
          static_cast<bool>(HCBodyEntity{"", "\"v1\"", "", body.size()}.writeRecord(partial.string())));
    }
    auto r = request(server.url("/file"));
    r->setDownloadDestinationPath((dir_ / "cut.bin").string());
    r->setTemporaryFileDownloadPath(partial.string());
    r->setAllowResumeForFileDownloads(true);
    ASSERT_TRUE(run(r));
    EXPECT_EQ(hctest::errorOf(*r), HCConnectionFailureErrorType);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].header("Range"), had ? "bytes=" + std::to_string(had) + "-" : "");
    EXPECT_EQ(reqs[1].header("Range"), "bytes=" + std::to_string(had + kFirst) + "-");
    EXPECT_TRUE(readFile(partial) == body.substr(0, had + kFirst + kSecond)) << readFile(partial).size();
    EXPECT_FALSE(fs::exists(dir_ / "cut.bin"));
  }
}

// A reply cut after the data listeners had part of its body (300 of 1,000 bytes), by the end of its
// connection or by the time-out: the new try asks for the rest of that same body and goes on only
// with it; any other answer, or a reply without a validator to ask with, ends the request with the
// cut. No byte reaches the listeners twice, and none past the body's end.
TEST_F(TransferTest, RetryAfterACutNeverHandsTheListenersAByteTwice) {
  const std::string body = patterned(1000);
  const size_t kCut = 300;
  const std::string tag = "\"v1\"", date = "Tue, 15 Dec 2026 05:00:00 GMT";
  const std::string answered = "Tue, 15 Dec 2026 05:00:01 GMT";  // a second after the date
  using Fields = std::vector<std::pair<std::string, std::string>>;
  auto rest = [&](size_t from, Fields fields, std::string more = "") {
    fields.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-999/1000");
    return HttpTestServer::response(206, body.substr(from) + more, fields);
  };
  // The rest without a length (chunked), and `more` bytes past it.
  auto chunkedRest = [&](const std::string& more) {
    std::string bytes = body.substr(kCut) + more;
    char size[16];
    std::snprintf(size, sizeof size, "%zx", bytes.size());
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 300-999/1000\r\nETag: " + tag +
           "\r\nTransfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + bytes + "\r\n0\r\n\r\n";
  };
  const struct {
    const char* name;
    Fields validator;  // the first reply's
    std::string second;
    bool finishes;
    bool timesOut = false;  // the first try stalls instead of losing its connection
  } cases[] = {
      {"entity tag, then the rest", {{"ETag", tag}}, rest(kCut, {{"ETag", tag}}), true},
      {"date, then the rest",
       {{"Last-Modified", date}, {"Date", answered}},
       rest(kCut, {{"Last-Modified", date}}),
       true},
      {"entity tag, then the rest without a length", {{"ETag", tag}}, chunkedRest(""), true},
      // A server that ignores "If-Range" sends the rest of whatever it has: only a rest that repeats
      // the validator asked with is the same body's.
      {"entity tag, then the rest naming none", {{"ETag", tag}}, rest(kCut, {}), false},
      {"date, then the rest naming none",
       {{"Last-Modified", date}, {"Date", answered}},
       rest(kCut, {}),
       false},
      {"no validator", {}, HttpTestServer::response(200, body), false},
      {"weak entity tag", {{"ETag", "W/" + tag}}, HttpTestServer::response(200, body), false},
      {"changed since: all of it again",
       {{"ETag", tag}},
       HttpTestServer::response(200, body, {{"ETag", "\"v2\""}}),
       false},
      {"the rest under another tag", {{"ETag", tag}}, rest(kCut, {{"ETag", "\"v2\""}}), false},
      // What the rest says of itself, by a server that ignores "If-Range": the date or a weak tag.
      {"date and a weak tag, then the rest under the same",
       {{"Last-Modified", date}, {"ETag", "W/\"w1\""}, {"Date", answered}},
       rest(kCut, {{"ETag", "W/\"w1\""}, {"Last-Modified", date}}),
       true},
      {"date and a weak tag, then the rest under another weak tag",
       {{"Last-Modified", date}, {"ETag", "W/\"w1\""}, {"Date", answered}},
       rest(kCut, {{"ETag", "W/\"w2\""}, {"Last-Modified", date}}),
       false},
      {"entity tag and date, then the rest modified at another date",
       {{"ETag", tag}, {"Last-Modified", date}, {"Date", answered}},
       rest(kCut, {{"ETag", tag}, {"Last-Modified", "Wed, 16 Dec 2026 05:00:00 GMT"}}),
       false},
      {"a range from elsewhere", {{"ETag", tag}}, rest(0, {{"ETag", tag}}), false},
      {"the rest and five bytes more", {{"ETag", tag}}, rest(kCut, {{"ETag", tag}}, "extra"), false},
      {"the rest and more, without a length", {{"ETag", tag}}, chunkedRest("extra"), false},
      {"the rest in another content coding",
       {{"ETag", tag}},
       rest(kCut, {{"ETag", tag}, {"Content-Encoding", "deflate"}}),
       false},
      {"time-out, entity tag, then the rest", {{"ETag", tag}}, rest(kCut, {{"ETag", tag}}), true, true},
      {"time-out, no validator", {}, HttpTestServer::response(200, body), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    const std::string first = HttpTestServer::response(200, body, c.validator);
    const std::string firstPart = first.substr(0, first.size() - 700);
    if (c.timesOut) {
      server.addConnectionScript({HttpTestServer::Step::readRequest(), HttpTestServer::Step::send(firstPart),
                                  HttpTestServer::Step::waitGate("never")});
    } else {
      server.addConnectionScript(
          {HttpTestServer::Step::readRequest(), HttpTestServer::Step::sendAndClose(firstPart)});
    }
    server.addConnectionScript(
        {HttpTestServer::Step::readRequest(), HttpTestServer::Step::sendAndClose(c.second)});
    auto r = request(server.url("/stream"));
    std::string received;
    r->setDataReceivedBlock([&](const std::string& data) { received += data; });
    if (c.timesOut) {
      r->setTimeOutSeconds(1);
      r->setNumberOfTimesToRetryOnTimeout(1);
    }
    ASSERT_TRUE(run(r));
    server.openGate("never");
    if (c.finishes) {
      ASSERT_FALSE(r->error()) << hctest::describe(*r);
      EXPECT_TRUE(received == body) << received.size();
      auto reqs = server.requests();
      ASSERT_EQ(reqs.size(), 2u);
      EXPECT_EQ(reqs[1].header("Range"), "bytes=300-");
      EXPECT_EQ(reqs[1].header("If-Range"), c.validator[0].second);
    } else {
      EXPECT_EQ(hctest::errorOf(*r), c.timesOut ? HCRequestTimedOutErrorType : HCConnectionFailureErrorType)
          << hctest::describe(*r);
      EXPECT_TRUE(received == body.substr(0, kCut)) << received.size();
    }
  }
}

// A gzip reply inflated as it comes, cut part way: the new try inflates its own stream from the start,
// in memory as into a file; a download that may resume starts again too (the rest of a gzip stream
// cannot be inflated on its own).
TEST_F(TransferTest, RetryOfAReplyInflatedOnTheFlyInflatesTheNewStream) {
  const std::string body = patterned(6000);
  const std::string gz = *HCDataCompressor::compressData(body, nullptr);
  const std::string whole = HttpTestServer::response(200, gz, {{"Content-Encoding", "gzip"}});
  auto answer = [&](const ReceivedRequest& q) {
    std::string range = q.header("Range");
    if (range.empty()) return whole;
    size_t from = std::stoul(range.substr(6));
    return HttpTestServer::response(
        206, std::string_view(gz).substr(from),
        {{"Content-Encoding", "gzip"},
         {"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(gz.size() - 1) + "/" +
                               std::to_string(gz.size())}});
  };
  const struct {
    const char* name;
    bool toFile, resume;
  } cases[] = {{"memory", false, false}, {"file", true, false}, {"file that may resume", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.addConnectionScript(
        {HttpTestServer::Step::readRequest(),
         HttpTestServer::Step::sendAndClose(whole.substr(0, whole.size() - gz.size() / 2))});
    server.addConnectionScript({HttpTestServer::Step::readRequest(), HttpTestServer::Step::reply(answer),
                                HttpTestServer::Step::close()});
    fs::path destination = dir_ / "inflated.bin";
    fs::remove(destination);
    auto r = request(server.url("/file"));
    r->setShouldWaitToInflateCompressedResponses(false);
    if (c.toFile) r->setDownloadDestinationPath(destination.string());
    r->setAllowResumeForFileDownloads(c.resume);
    EXPECT_TRUE(run(r));
    EXPECT_FALSE(r->error()) << hctest::describe(*r);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE((c.toFile ? readFile(destination) : r->responseData().value_or("")) == body);
  }
}

// A resumed download whose server sent the whole body instead (in gzip, inflated as it came), cut part
// way: the file started over and the new try inflates afresh, so it asks for the whole body, never for
// the rest after the first partial file, whose bytes would be taken for the whole.
TEST_F(TransferTest, RetryAfterTheFileStartedOverAsksForNoOldRange) {
  const std::string body = patterned(6000);
  const std::string gz = *HCDataCompressor::compressData(body, nullptr);
  const std::string whole =
      HttpTestServer::response(200, gz, {{"Content-Encoding", "gzip"}, {"ETag", "\"v1\""}});
  HttpTestServer server;
  server.addConnectionScript(
      {HttpTestServer::Step::readRequest(),
       HttpTestServer::Step::sendAndClose(whole.substr(0, whole.size() - gz.size() / 2))});
  server.addConnectionScript(
      {HttpTestServer::Step::readRequest(), HttpTestServer::Step::reply([&](const ReceivedRequest& q) {
         if (!q.hasHeader("Range")) return HttpTestServer::response(200, body);
         return HttpTestServer::response(206, std::string_view(body).substr(500),
                                         {{"ETag", "\"v1\""}, {"Content-Range", "bytes 500-5999/6000"}});
       }),
       HttpTestServer::Step::close()});
  fs::path destination = dir_ / "started-over.bin", partial = dir_ / "started-over.part";
  std::ofstream(partial, std::ios::binary) << body.substr(0, 500);
  ASSERT_TRUE(static_cast<bool>(HCBodyEntity{"", "\"v1\"", "", body.size()}.writeRecord(partial.string())));
  auto r = request(server.url("/file"));
  r->setDownloadDestinationPath(destination.string());
  r->setTemporaryFileDownloadPath(partial.string());
  r->setAllowResumeForFileDownloads(true);
  r->setShouldWaitToInflateCompressedResponses(false);
  ASSERT_TRUE(run(r));
  EXPECT_FALSE(r->error()) << hctest::describe(*r);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Range"), "bytes=500-");
  EXPECT_EQ(reqs[1].header("Range"), "");
  EXPECT_EQ(reqs[1].header("If-Range"), "");
  EXPECT_TRUE(readFile(destination) == body) << readFile(destination).size();
}

// A download to a file that times out part way (50,000 of 100,000 bytes sent) and tries again: the
// file holds the body once, whether the new try asks for the rest or starts the file again.
TEST_F(TransferTest, TimeOutRetryLeavesTheDownloadFileTheBodyOnce) {
  const std::string body = patterned(100000);
  const size_t kFirst = 50000;
  // What the server answers a request, by its "Range".
  auto answer = [&](const ReceivedRequest& q) {
    std::string range = q.header("Range");
    if (range.empty()) return HttpTestServer::response(200, body, {{"ETag", "\"v1\""}});
    size_t from = std::stoul(range.substr(6));
    return HttpTestServer::response(
        206, std::string_view(body).substr(from),
        {{"ETag", "\"v1\""}, {"Content-Range", "bytes " + std::to_string(from) + "-99999/100000"}});
  };
  for (bool resume : {false, true}) {
    SCOPED_TRACE(resume ? "resumes" : "starts again");
    HttpTestServer server;
    server.addConnectionScript({HttpTestServer::Step::readRequest(),
                                HttpTestServer::Step::reply([&](const ReceivedRequest& q) {
                                  std::string whole = answer(q);
                                  return whole.substr(0, whole.size() - (body.size() - kFirst));
                                }),
                                HttpTestServer::Step::waitGate("never")});
    server.addConnectionScript({HttpTestServer::Step::readRequest(), HttpTestServer::Step::reply(answer)});
    fs::path destination = dir_ / "timed.bin";
    fs::remove(destination);
    auto r = request(server.url("/file"));
    r->setDownloadDestinationPath(destination.string());
    r->setAllowResumeForFileDownloads(resume);
    r->setTimeOutSeconds(1);
    r->setNumberOfTimesToRetryOnTimeout(1);
    ASSERT_TRUE(run(r));
    server.openGate("never");
    ASSERT_FALSE(r->error()) << hctest::describe(*r);
    EXPECT_TRUE(readFile(destination) == body) << fs::file_size(destination);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The server answers exactly the range asked for, so a range other than what the file holds would
    // show in the file. (How much the first try read before its time-out is the machine's timing.)
    if (!resume) {
      EXPECT_EQ(reqs[1].header("Range"), "");
    }
  }
}

TEST_F(TransferTest, DownloadIntoAFullFileSystemFailsWithTheFileError) {
  // A file-size limit stands in for a full disk: writes past it fail (EFBIG) as they would with
  // ENOSPC, and the request must say so instead of reporting a short file as finished.
  const std::string body = patterned(1 << 20);
  HttpTestServer server;
  server.setHandler([&](const ReceivedRequest&) { return HttpTestServer::response(200, body); });
  fs::path destination = dir_ / "full.bin";
  auto r = request(server.url("/file"));
  r->setDownloadDestinationPath(destination.string());
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool ended = run(r);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(ended);
  EXPECT_EQ(recorder->failed, 1);
  EXPECT_EQ(hctest::errorOf(*r), HCFileManagementError);
  ASSERT_TRUE(r->error());
  EXPECT_EQ(r->error()->localizedDescription().rfind("Failed to write to file at path '", 0), 0u);
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_TRUE(r->temporaryFileDownloadPath().empty());
}

TEST_F(TransferTest, DownloadFileThatCannotBeOpenedFails) {
  HttpTestServer server;
  server.setHandler([](const ReceivedRequest&) { return HttpTestServer::response(200, "body"); });
  auto r = request(server.url("/file"));
  r->setDownloadDestinationPath((dir_ / "dest.bin").string());
  r->setTemporaryFileDownloadPath((dir_ / "no-such-folder" / "part").string());
  ASSERT_TRUE(run(r));
  EXPECT_EQ(hctest::errorOf(*r), HCFileManagementError);
  EXPECT_FALSE(fs::exists(dir_ / "dest.bin"));
}

// What may take a download's place: only the body of the reply this run received, written whole and
// checked (its length, its coding, its entity), or a partial file a 416 confirms. Each row starts
// with an older file at the destination and (for most) a partial file of the body with the record of
// what it holds; the hostile server answers a request with a "Range" by the row's reply, any other by
// the whole body (or the row's own whole reply).
TEST_F(TransferTest, DestinationTakesOnlyThisRunsCheckedBody) {
  const std::string body = patterned(1000);
  const std::string gz = *HCDataCompressor::compressData(body, nullptr);
  const std::string gzipOfNothing = *HCDataCompressor::compressData("", nullptr);
  const std::string kOld = "OLD-WHOLE-FILE", tag = "\"v1\"", date = "Tue, 15 Dec 2026 05:00:00 GMT";
  const size_t kHave = 500;
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // The rest of `of` from `from` to its end, as a 206 with `fields` (the partial's entity tag when they
  // name none).
  auto rest = [&](const std::string& of, size_t from, Fields fields = {}, std::string more = "") {
    if (std::none_of(fields.begin(), fields.end(), [](const auto& f) { return f.first == "ETag"; }))
      fields.emplace_back("ETag", tag);
    fields.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                             std::to_string(of.size() - 1) + "/" + std::to_string(of.size()));
    return HttpTestServer::response(206, of.substr(from) + more, fields);
  };
  auto chunked = [](const std::string& head, const std::string& bytes) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", bytes.size());
    return head + "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + bytes + "\r\n0\r\n\r\n";
  };
  const std::string restHead =
      "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes 500-999/1000\r\n";
  const HCBodyEntity plain{"", tag, date, body.size()};
  const HCBodyEntity gzipped{"gzip", tag, date, gz.size()};
  const HCBodyEntity weak{"", "W/\"w1\"", date, body.size()};
  const HCBodyEntity noTotal{"", tag, date, std::nullopt};
  auto challenge = [](int status) {
    return HttpTestServer::response(
        status, "<html>log in</html>",
        {{status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate", "Basic realm=\"files\""}});
  };
  const struct Row {
    const char* name;
    std::string reply;                   // to a request with a "Range"
    std::string partial;                 // the partial file ("": none)
    std::optional<HCBodyEntity> record;  // beside it
    bool finishes;
    std::optional<std::string> file;  // the destination afterwards
    bool partialStays = false;
    std::string range = "bytes=500-", ifRange = "\"v1\"";  // what the request asked with
    std::string whole = "";  // the answer to any other request ("": the whole body)
    const char* method = "GET";
    bool waitToInflate = true;
    std::string recordText = "";  // a record file of its own
    // The answer to the first request, before any other ("": none of its own): a challenge or a
    // redirection whose body is not the reply the request ends with.
    std::string first = "";
    bool resumable = true, credentials = false;
    size_t requests = 1;
    bool viaProxy = false;  // the server is the proxy too
  } rows[] = {
      // The rest of the same entity continues the file.
      {"206 from the file's end", rest(body, kHave), body.substr(0, kHave), plain, true, body},
      {"206 with the unit spelt Bytes",
       "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: Bytes 500-999/1000\r\n"
       "Content-Length: 500\r\n\r\n" +
           body.substr(kHave),
       body.substr(0, kHave), plain, true, body},
      {"206 from the file's end naming the same entity",
       rest(body, kHave, {{"ETag", tag}, {"Last-Modified", date}}), body.substr(0, kHave), plain, true, body},
      {"206 from the file's end without a length", chunked(restHead, body.substr(kHave)),
       body.substr(0, kHave), plain, true, body},
      {"200, the whole body", HttpTestServer::response(200, body), body.substr(0, kHave), plain, true, body},
      {"gzip partial, the rest in gzip", rest(gz, kHave, {{"Content-Encoding", "gzip"}}), gz.substr(0, kHave),
       gzipped, true, body},
      {"gzip partial, the rest labelled GZIP", rest(gz, kHave, {{"Content-Encoding", "GZIP"}}),
       gz.substr(0, kHave), gzipped, true, body},
      // Any other 206 fails and leaves the older file; the file stays where the rest was only not whole.
      {"206 from elsewhere", rest(body, 100), body.substr(0, kHave), plain, false, kOld, true},
      {"206 from the file's end, five bytes longer", rest(body, kHave, {}, "extra"), body.substr(0, kHave),
       plain, false, kOld, true},
      {"206 from the file's end, short of the body's",
       HttpTestServer::response(206, body.substr(kHave, 100), {{"Content-Range", "bytes 500-599/1000"}}),
       body.substr(0, kHave), plain, false, kOld, true},
      {"206 from the file's end without a length, and more", chunked(restHead, body.substr(kHave) + "extra"),
       body.substr(0, kHave), plain, false, kOld, true},
      {"206 in gzip after plain bytes", rest(body, kHave, {{"Content-Encoding", "gzip"}}),
       body.substr(0, kHave), plain, false, kOld},
      {"206 in plain bytes after gzip ones", rest(body, kHave), gz.substr(0, kHave), gzipped, false, kOld},
      {"206 of a changed, longer body", rest(patterned(1500), kHave), body.substr(0, kHave), plain, false,
       kOld},
      {"206 under another entity tag", rest(body, kHave, {{"ETag", "\"v2\""}}), body.substr(0, kHave), plain,
       false, kOld},
      // A server that ignored "If-Range" sends the rest of what it has now: one that does not repeat the
      // validator asked with may be another file's.
      {"206 from the file's end naming no validator",
       HttpTestServer::response(206, body.substr(kHave), {{"Content-Range", "bytes 500-999/1000"}}),
       body.substr(0, kHave), plain, false, kOld},
      {"206 from the file's end naming only the date, asked with the tag",
       HttpTestServer::response(206, body.substr(kHave),
                                {{"Last-Modified", date}, {"Content-Range", "bytes 500-999/1000"}}),
       body.substr(0, kHave), plain, false, kOld},
      {"206 modified at another date",
       rest(body, kHave, {{"Last-Modified", "Wed, 16 Dec 2026 05:00:00 GMT"}}), body.substr(0, kHave), plain,
       false, kOld},
      {"206 under another weak entity tag", rest(body, kHave, {{"ETag", "W/\"w2\""}}), body.substr(0, kHave),
       weak, false, kOld, false, "bytes=500-", date},
      // A reply without a body of its own leaves the older file and the partial one.
      {"304 to the ranged GET", "HTTP/1.1 304 Not Modified\r\n\r\n", body.substr(0, kHave), plain, true, kOld,
       true},
      {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", body.substr(0, kHave), plain, true, kOld,
       true, "bytes=500-", tag, "", "HEAD"},
      {"HEAD of a gzip body inflated on the fly",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 20\r\n\r\n", "", std::nullopt, true,
       kOld, false, "", "", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 20\r\n\r\n", "HEAD",
       false},
      {"304 of a gzip body inflated on the fly", "", "", std::nullopt, true, kOld, false, "", "",
       "HTTP/1.1 304 Not Modified\r\nContent-Encoding: gzip\r\n\r\n", "GET", false},
      // A file already whole is asked for its last byte again: it is put in place only when the 206
      // that brings it names the file's entity. A 416 (here to a range the file's entity has) never
      // confirms it: its page is the reply.
      {"whole file, its last byte under the file's entity tag", rest(body, 999), body, plain, true, body,
       false, "bytes=999-"},
      {"whole file, its last byte naming no validator",
       HttpTestServer::response(206, body.substr(999), {{"Content-Range", "bytes 999-999/1000"}}), body,
       plain, false, kOld, false, "bytes=999-"},
      {"whole file, 416 for the whole",
       HttpTestServer::response(416, "<html>range not satisfiable</html>",
                                {{"Content-Range", "bytes */1000"}, {"ETag", tag}}),
       body, plain, true, "<html>range not satisfiable</html>", false, "bytes=999-"},
      {"416 naming another size", HttpTestServer::response(416, "", {{"Content-Range", "bytes */1001"}}),
       body, plain, true, "", false, "bytes=999-"},
      {"416 naming no size", HttpTestServer::response(416, ""), body, plain, true, "", false, "bytes=999-"},
      {"416 of another entity tag",
       HttpTestServer::response(416, "", {{"Content-Range", "bytes */1000"}, {"ETag", "\"v2\""}}), body,
       plain, true, "", false, "bytes=999-"},
      // A partial file that cannot say what it holds is started over.
      {"gzip partial left by a crash, without a record", rest(body, kHave), gz.substr(0, kHave), std::nullopt,
       true, body, false, "", ""},
      {"plain partial without a record", rest(body, kHave), body.substr(0, kHave), std::nullopt, true, body,
       false, "", ""},
      {"partial whose record names no total", rest(body, kHave), body.substr(0, kHave), noTotal, true, body,
       false, "", ""},
      {"partial longer than its record's total", rest(body, kHave), body + "x", plain, true, body, false, "",
       ""},
      {"partial with a record cut short", rest(body, kHave), body.substr(0, kHave), std::nullopt, true, body,
       false, "", "", "", "GET", true, "HCBodyEntity 2\ntotal 10"},
      // A record of the earlier format kept a modification date without a later "Date" beside it.
      {"partial whose record is of the earlier format", HttpTestServer::response(200, body),
       body.substr(0, kHave), std::nullopt, true, body, false, "", "", "", "GET", true,
       "HCBodyEntity 1\nmodified " + date + "\ntotal 1000\n"},
      {"gzip partial of a body inflated on the fly", rest(gz, kHave, {{"Content-Encoding", "gzip"}}),
       gz.substr(0, kHave), gzipped, true, body, false, "", "",
       HttpTestServer::response(200, gz, {{"Content-Encoding", "gzip"}}), "GET", false},
      // A whole reply, however its coding is spelt, and an empty one, which is an empty file.
      {"200 labelled GZIP", "", "", std::nullopt, true, body, false, "", "",
       HttpTestServer::response(200, gz, {{"Content-Encoding", "GZIP"}})},
      {"200 labelled Gzip, inflated on the fly", "", "", std::nullopt, true, body, false, "", "",
       HttpTestServer::response(200, gz, {{"Content-Encoding", "Gzip"}}), "GET", false},
      {"200 with no body", "", "", std::nullopt, true, "", false, "", "", HttpTestServer::response(200, "")},
      {"204", "", "", std::nullopt, true, "", false, "", "", "HTTP/1.1 204 No Content\r\n\r\n"},
      {"200 with no body over a partial file", HttpTestServer::response(200, ""), "part", plain, true, "",
       false, "bytes=4-"},
      {"gzip with no body", "", "", std::nullopt, true, "", false, "", "",
       HttpTestServer::response(200, "", {{"Content-Encoding", "gzip"}})},
      {"gzip of nothing, inflated at the end", "", "", std::nullopt, true, "", false, "", "",
       HttpTestServer::response(200, gzipOfNothing, {{"Content-Encoding", "gzip"}})},
      {"gzip of nothing, inflated on the fly", "", "", std::nullopt, true, "", false, "", "",
       HttpTestServer::response(200, gzipOfNothing, {{"Content-Encoding", "gzip"}}), "GET", false},
      {"304", "", "", std::nullopt, true, kOld, false, "", "", "HTTP/1.1 304 Not Modified\r\n\r\n"},
      {"HEAD", "", "", std::nullopt, true, kOld, false, "", "",
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", "HEAD"},
      // A reply that is not the one the request ends with (a challenge, a redirection) has no body for
      // the destination, nor for the partial file.
      {"401 to the ranged GET, without credentials", rest(body, kHave), body.substr(0, kHave), plain, false,
       kOld, true, "bytes=500-", tag, "", "GET", true, "", challenge(401)},
      {"407, without credentials", "", "", std::nullopt, false, kOld, false, "", "", "", "GET", true, "",
       challenge(407), true, false, 1, true},
      {"401 to the ranged GET, then the rest with credentials", rest(body, kHave), body.substr(0, kHave),
       plain, true, body, false, "bytes=500-", tag, "", "GET", true, "", challenge(401), true, true, 2},
      {"302 to a closed port", "", "", std::nullopt, false, kOld, false, "", "", "", "GET", true, "",
       "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/file\r\nContent-Length: 18\r\n\r\n"
       "<html>moved</html>",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HttpTestServer server;
    const std::string whole = row.whole.empty() ? HttpTestServer::response(200, body) : row.whole;
    std::atomic<bool> answered{false};
    server.setHandler([&](const ReceivedRequest& q) {
      if (!answered.exchange(true) && !row.first.empty()) return row.first;
      return q.hasHeader("Range") ? row.reply : whole;
    });
    fs::path destination = dir_ / "download.bin", partial = dir_ / "download.part";
    std::ofstream(destination, std::ios::binary) << kOld;
    fs::remove(partial);
    fs::remove(HCBodyEntity::recordPath(partial.string()));
    if (!row.partial.empty()) std::ofstream(partial, std::ios::binary) << row.partial;
    if (row.record) {
      ASSERT_TRUE(static_cast<bool>(row.record->writeRecord(partial.string())));
    }
    if (!row.recordText.empty()) std::ofstream(HCBodyEntity::recordPath(partial.string())) << row.recordText;
    auto r = request(server.url("/file"));
    r->setRequestMethod(row.method);
    r->setDownloadDestinationPath(destination.string());
    r->setTemporaryFileDownloadPath(partial.string());
    r->setAllowResumeForFileDownloads(row.resumable);
    r->setShouldWaitToInflateCompressedResponses(row.waitToInflate);
    if (row.viaProxy) {
      r->setProxyHost("127.0.0.1");
      r->setProxyPort(server.port());
      r->setShouldPresentProxyAuthenticationDialog(false);
    }
    if (row.credentials) {
      r->setShouldPresentCredentialsBeforeChallenge(false);
      r->setUsername("alice");
      r->setPassword("secret");
    }
    ASSERT_TRUE(run(r));
    EXPECT_EQ(!r->error(), row.finishes) << hctest::describe(*r);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), row.requests);
    EXPECT_EQ(reqs.back().header("Range"), row.range);
    EXPECT_EQ(reqs.back().header("If-Range"), row.ifRange);
    ASSERT_TRUE(fs::exists(destination));
    EXPECT_TRUE(readFile(destination) == *row.file) << readFile(destination).size();
    EXPECT_EQ(fs::exists(partial), row.partialStays);
    if (row.partialStays) {
      EXPECT_TRUE(readFile(partial) == row.partial);
    }
    // A record stands only beside the partial file it describes.
    EXPECT_EQ(fs::exists(HCBodyEntity::recordPath(partial.string())), row.partialStays);
  }
}

// A download cut part way and tried again on a new connection continues the bytes on disk only with
// the rest in their content coding: the rest of a gzip stream in gzip, never plain bytes after gzip
// ones. A request that ends with such a file leaves nothing of it.
TEST_F(TransferTest, ResumedDownloadContinuesOnlyTheSameContentCoding) {
  const std::string body = patterned(1000);
  const std::string gz = *HCDataCompressor::compressData(body, nullptr);
  const size_t kCut = 146;
  const std::string first =
      HttpTestServer::response(200, gz, {{"Content-Encoding", "gzip"}, {"ETag", "\"v1\""}});
  auto restFrom = [&](const std::string& of, bool gzip) {
    std::vector<std::pair<std::string, std::string>> fields{
        {"ETag", "\"v1\""},
        {"Content-Range", "bytes 146-" + std::to_string(of.size() - 1) + "/" + std::to_string(of.size())}};
    if (gzip) fields.emplace_back("Content-Encoding", "gzip");
    return HttpTestServer::response(206, std::string_view(of).substr(kCut), fields);
  };
  const struct {
    const char* name;
    std::string second;
    bool finishes;
  } cases[] = {{"the rest in gzip", restFrom(gz, true), true},
               {"the rest plain", restFrom(body, false), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.addConnectionScript(
        {HttpTestServer::Step::readRequest(),
         HttpTestServer::Step::sendAndClose(first.substr(0, first.size() - gz.size() + kCut))});
    server.addConnectionScript(
        {HttpTestServer::Step::readRequest(), HttpTestServer::Step::sendAndClose(c.second)});
    fs::path destination = dir_ / "coded.bin", partial = dir_ / "coded.part";
    fs::remove(destination);
    auto r = request(server.url("/file"));
    r->setDownloadDestinationPath(destination.string());
    r->setTemporaryFileDownloadPath(partial.string());
    r->setAllowResumeForFileDownloads(true);
    r->setShouldWaitToInflateCompressedResponses(true);
    ASSERT_TRUE(run(r));
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].header("Range"), "bytes=146-");
    if (c.finishes) {
      ASSERT_FALSE(r->error()) << hctest::describe(*r);
      EXPECT_TRUE(readFile(destination) == body);
    } else {
      EXPECT_EQ(hctest::errorOf(*r), HCConnectionFailureErrorType) << hctest::describe(*r);
      EXPECT_FALSE(fs::exists(destination));
    }
    EXPECT_FALSE(fs::exists(partial));
  }
}

// ---- A hostile server whose file changed at the same length since the partial file began

using Fields = std::vector<std::pair<std::string, std::string>>;

// How the file was named when the partial began (v1) and how it is named now (v2): every form of
// validator, with a weak tag the server keeps for the changed bytes.
struct ValidatorForm {
  const char* name;
  Fields v1, v2;
  bool strong;  // v1 names a validator "If-Range" carries
};
const std::string kDate1 = "Tue, 15 Dec 2026 05:00:00 GMT", kDate2 = "Wed, 16 Dec 2026 05:00:00 GMT";
// The replies' own "Date", a second after each modification date.
const std::string kAnswered1 = "Tue, 15 Dec 2026 05:00:01 GMT", kAnswered2 = "Wed, 16 Dec 2026 05:00:01 GMT";
const ValidatorForm kValidatorForms[] = {
    {"no validator", {}, {}, false},
    {"weak entity tag only", {{"ETag", "W/\"w1\""}}, {{"ETag", "W/\"w1\""}}, false},
    {"strong entity tag", {{"ETag", "\"v1\""}}, {{"ETag", "\"v2\""}}, true},
    {"modification date a second before the answer",
     {{"Last-Modified", kDate1}, {"Date", kAnswered1}},
     {{"Last-Modified", kDate2}, {"Date", kAnswered2}},
     true},
    {"modification date a second before an answer dated in the obsolete form",
     {{"Last-Modified", kDate1}, {"Date", "Tuesday, 15-Dec-26 05:00:01 GMT"}},
     {{"Last-Modified", kDate2}, {"Date", kAnswered2}},
     true},
    // A date that nothing shows a second or more before the answer may name two files (changed twice
    // within that second, the server naming both by it): it is no validator to join bytes under.
    {"modification date, no Date", {{"Last-Modified", kDate1}}, {{"Last-Modified", kDate1}}, false},
    {"modification date in the second of the answer",
     {{"Last-Modified", kDate1}, {"Date", kDate1}},
     {{"Last-Modified", kDate1}, {"Date", kDate1}},
     false},
    {"modification date in the second of an answer dated in the obsolete form",
     {{"Last-Modified", kDate1}, {"Date", "Tuesday, 15-Dec-26 05:00:00 GMT"}},
     {{"Last-Modified", kDate1}, {"Date", kDate1}},
     false},
    {"modification date in the second of an answer dated in the asctime form",
     {{"Last-Modified", kDate1}, {"Date", "Tue Dec 15 05:00:00 2026"}},
     {{"Last-Modified", kDate1}, {"Date", kDate1}},
     false},
    {"modification date beside an unreadable Date",
     {{"Last-Modified", kDate1}, {"Date", "tomorrow"}},
     {{"Last-Modified", kDate1}, {"Date", "tomorrow"}},
     false},
    {"weak entity tag and date",
     {{"ETag", "W/\"w1\""}, {"Last-Modified", kDate1}, {"Date", kAnswered1}},
     {{"ETag", "W/\"w1\""}, {"Last-Modified", kDate2}, {"Date", kAnswered2}},
     true},
};

// What the server does with a request for a range of the file it has now.
enum class RangeAnswer {
  kHonoursIfRange,  // the rest when "If-Range" names what it has (or is absent), else all of it
  kIgnoresIfRange,  // the rest, named as the file is now
  kNamesNothing,    // the rest, naming no validator at all
  kUnsatisfiable,   // 416 "bytes */1000", naming nothing (as nginx answers)
};
const struct {
  const char* name;
  RangeAnswer answer;
} kRangeAnswers[] = {{"honours If-Range", RangeAnswer::kHonoursIfRange},
                     {"ignores If-Range", RangeAnswer::kIgnoresIfRange},
                     {"ignores If-Range, names nothing", RangeAnswer::kNamesNothing},
                     {"416 to any range", RangeAnswer::kUnsatisfiable}};

HttpTestServer::Reply changedFileServer(const std::string& now, const Fields& named, RangeAnswer how) {
  return [now, named, how](const ReceivedRequest& q) {
    std::string range = q.header("Range");
    if (range.empty()) return HttpTestServer::response(200, now, named);
    size_t from = std::stoul(range.substr(6));
    auto rest = [&](Fields fields) {
      fields.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                               std::to_string(now.size() - 1) + "/" +
                                               std::to_string(now.size()));
      return HttpTestServer::response(206, std::string_view(now).substr(from), fields);
    };
    switch (how) {
      case RangeAnswer::kHonoursIfRange: {
        std::string asked = q.header("If-Range");
        if (asked.empty()) return rest(named);
        for (const auto& [name, value] : named)
          if (value == asked && !value.starts_with("W/")) return rest(named);
        return HttpTestServer::response(200, now, named);
      }
      case RangeAnswer::kIgnoresIfRange:
        return rest(named);
      case RangeAnswer::kNamesNothing:
        return rest({});
      case RangeAnswer::kUnsatisfiable:
        break;
    }
    return HttpTestServer::response(416, "<html>no</html>",
                                    {{"Content-Range", "bytes */" + std::to_string(now.size())}});
  };
}

// The request ends with the file as the server has it now, whole, where `whole` says it may (a body of
// the same entity from its start, or its rest joined under the validator both replies name); otherwise
// it fails and leaves nothing of the body's length at the destination.
void expectTheFileAsItIsNowOrNone(HCHTTPRequest& r, bool wholeExpected, const fs::path& destination,
                                  const std::string& before, const std::string& now) {
  const bool whole = !r.error() && r.responseStatusCode() / 100 == 2;
  EXPECT_EQ(whole, wholeExpected) << hctest::describe(r);
  const std::string got = fs::exists(destination) ? readFile(destination) : "";
  if (whole) {
    EXPECT_TRUE(got == now) << got.size();
  } else {
    EXPECT_TRUE(got.size() != before.size()) << "a file of the body's length after a failure";
  }
}

// A partial file left by an earlier run (a crash, or a whole file whose move into place failed) with
// its record, and a server whose file changed at the same length: the destination ends as the file
// the server has now, whole, or the request ends without a body for it (a failure, or the server's
// 416); never as the earlier bytes, nor as the earlier bytes joined to the new ones. A partial whose
// record names no validator "If-Range" can carry is started over without a range.
TEST_F(TransferTest, PartialFromAnEarlierRunContinuesOnlyTheSameEntity) {
  const std::string v1 = patterned(1000), v2 = patterned(2000).substr(1000);
  for (const ValidatorForm& form : kValidatorForms) {
    for (const auto& how : kRangeAnswers) {
      for (size_t had : {size_t{1}, size_t{500}, size_t{999}, size_t{1000}}) {
        SCOPED_TRACE(std::string(form.name) + ", " + how.name + ", " + std::to_string(had) + " bytes");
        HttpTestServer server;
        server.setHandler(changedFileServer(v2, form.v2, how.answer));
        fs::path destination = dir_ / "changed.bin", partial = dir_ / "changed.part";
        fs::remove(destination);
        std::ofstream(partial, std::ios::binary) << v1.substr(0, had);
        HCHeaderMap named;
        for (const auto& [name, value] : form.v1) named.set(name, value);
        named.set("Content-Length", "1000");
        ASSERT_TRUE(static_cast<bool>(HCBodyEntity::ofReply(named).writeRecord(partial.string())));
        auto r = request(server.url("/file"));
        r->setDownloadDestinationPath(destination.string());
        r->setTemporaryFileDownloadPath(partial.string());
        r->setAllowResumeForFileDownloads(true);
        ASSERT_TRUE(run(r));
        auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), 1u);
        if (!form.strong) {
          EXPECT_EQ(reqs[0].header("Range"), "");
        }
        if (!reqs[0].header("Range").empty()) {
          EXPECT_NE(reqs[0].header("If-Range"), "");
        }
        expectTheFileAsItIsNowOrNone(*r, !form.strong || how.answer == RangeAnswer::kHonoursIfRange,
                                     destination, v1, v2);
      }
    }
  }
}

// The same server met by the request's own retry: the first reply (the file as it was) is cut after
// some of its bytes, and by the time the new try asks for the rest the file has changed.
TEST_F(TransferTest, RetryAfterACutContinuesOnlyTheSameEntity) {
  const std::string v1 = patterned(1000), v2 = patterned(2000).substr(1000);
  for (const ValidatorForm& form : kValidatorForms) {
    for (const auto& how : kRangeAnswers) {
      for (size_t cut : {size_t{1}, size_t{500}, size_t{999}}) {
        SCOPED_TRACE(std::string(form.name) + ", " + how.name + ", cut after " + std::to_string(cut));
        HttpTestServer server;
        const std::string first = HttpTestServer::response(200, v1, form.v1);
        server.addConnectionScript(
            {HttpTestServer::Step::readRequest(),
             HttpTestServer::Step::sendAndClose(first.substr(0, first.size() - 1000 + cut))});
        server.addConnectionScript({HttpTestServer::Step::readRequest(),
                                    HttpTestServer::Step::reply(changedFileServer(v2, form.v2, how.answer)),
                                    HttpTestServer::Step::close()});
        fs::path destination = dir_ / "cut-changed.bin", partial = dir_ / "cut-changed.part";
        fs::remove(destination);
        fs::remove(partial);
        auto r = request(server.url("/file"));
        r->setDownloadDestinationPath(destination.string());
        r->setTemporaryFileDownloadPath(partial.string());
        r->setAllowResumeForFileDownloads(true);
        ASSERT_TRUE(run(r));
        auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[1].header("Range"), form.strong ? "bytes=" + std::to_string(cut) + "-" : "");
        expectTheFileAsItIsNowOrNone(*r, !form.strong || how.answer == RangeAnswer::kHonoursIfRange,
                                     destination, v1, v2);
      }
    }
  }
}

// The same server met on the listeners' road: once the first reply's first bytes reached them, the new
// try goes on only with the rest of that same file; the file changed, so the request ends with the cut
// and the listeners never get bytes of the two files joined.
TEST_F(TransferTest, RetryAfterACutHandsTheListenersOnlyTheSameEntity) {
  const std::string v1 = patterned(1000), v2 = patterned(2000).substr(1000);
  const size_t kCut = 500;
  for (const ValidatorForm& form : kValidatorForms) {
    for (const auto& how : kRangeAnswers) {
      SCOPED_TRACE(std::string(form.name) + ", " + how.name);
      HttpTestServer server;
      const std::string first = HttpTestServer::response(200, v1, form.v1);
      server.addConnectionScript({HttpTestServer::Step::readRequest(),
                                  HttpTestServer::Step::sendAndClose(first.substr(0, first.size() - kCut))});
      server.addConnectionScript({HttpTestServer::Step::readRequest(),
                                  HttpTestServer::Step::reply(changedFileServer(v2, form.v2, how.answer)),
                                  HttpTestServer::Step::close()});
      auto r = request(server.url("/stream"));
      std::string received;
      r->setDataReceivedBlock([&](const std::string& data) { received += data; });
      ASSERT_TRUE(run(r));
      EXPECT_EQ(hctest::errorOf(*r), HCConnectionFailureErrorType) << hctest::describe(*r);
      EXPECT_TRUE(received == v1.substr(0, kCut)) << received.size();
      auto reqs = server.requests();
      ASSERT_EQ(reqs.size(), form.strong ? 2u : reqs.size());
      for (size_t i = 1; i < reqs.size(); ++i)
        EXPECT_EQ(reqs[i].header("Range"), form.strong ? "bytes=500-" : "");
    }
  }
}

TEST_F(TransferTest, BodyStreamedFromAFileSurvivesATemporaryRedirect) {
  HttpTestServer server;
  server.setHandler([](const ReceivedRequest& req) {
    if (req.target == "/a") return HttpTestServer::response(307, "", {{"Location", "/b"}});
    return HttpTestServer::response(200, "got " + std::to_string(req.body.size()));
  });
  const std::string body = patterned(100000);
  auto r = request(server.url("/a"));
  r->setShouldStreamPostDataFromDisk(true);
  r->appendPostData(body);  // into a temporary file of the request's own
  std::string bodyFile = r->postBodyFilePath();
  ASSERT_FALSE(bodyFile.empty());
  ASSERT_TRUE(run(r));
  EXPECT_EQ(recorder->finished, 1) << (r->error() ? r->error()->localizedDescription() : "");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_TRUE(reqs[1].body == body);
  EXPECT_EQ(r->responseString(), "got 100000");
  EXPECT_FALSE(fs::exists(bodyFile));  // gone with the request's end
}

// A body streamed from a file that grows, shrinks or is rewritten in place while it is sent (the
// server reads nothing until it changed): the request fails at the next piece read, saying the file
// changed, never as a success, a body of two contents or a wait for the time-out.
TEST_F(TransferTest, UploadFromAFileThatChangesWhileItIsSentFails) {
  const std::string original = patterned(16 << 20);  // far more than the sockets hold unread
  enum class Change { Grows, Shrinks, RewrittenInPlace };
  const struct {
    const char* name;
    Change change;
  } cases[] = {{"grows", Change::Grows},
               {"shrinks", Change::Shrinks},
               {"rewritten in place", Change::RewrittenInPlace}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "upload.bin";
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << original;
    }
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
    HttpTestServer server;
    server.addConnectionScript({HttpTestServer::Step::waitGate("read"), HttpTestServer::Step::readRequest(),
                                HttpTestServer::Step::reply([](const ReceivedRequest& q) {
                                  return HttpTestServer::response(200, std::to_string(q.body.size()));
                                })});
    auto r = request(server.url("/up"));
    r->setRequestMethod("PUT");
    r->setShouldStreamPostDataFromDisk(true);
    r->setPostBodyFilePath(file.string());
    const int before = recorder->ends(), failedBefore = recorder->failed;
    r->startAsynchronous();
    // The body was measured and has begun to go out; the file changes before the rest is read.
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return r->totalBytesSent() > 0; }));
    if (c.change == Change::Grows) {
      std::ofstream(file, std::ios::binary | std::ios::app) << std::string(4035, '+');
    } else if (c.change == Change::Shrinks) {
      fs::resize_file(file, original.size() / 2);
    } else {
      // The same length, other bytes: only the file's times tell (set in the past before the start).
      std::fstream(file, std::ios::binary | std::ios::in | std::ios::out)
          << std::string(original.size(), '~');
    }
    server.openGate("read");
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() > before; }));
    EXPECT_EQ(recorder->failed, failedBefore + 1);
    EXPECT_EQ(hctest::errorOf(*r), HCFileManagementError) << hctest::describe(*r);
    if (r->error()) {
      EXPECT_EQ(r->error()->localizedDescription(),
                "The file at path '" + file.string() + "' changed while it was sent");
      const base::Value* underlying = r->error()->userInfo().objectForKey(base::kUnderlyingErrorKey);
      ASSERT_TRUE(underlying && underlying->as<base::Error>());
      EXPECT_EQ(underlying->as<base::Error>()->code(), net::kURLErrorRequestBodyStreamExhausted);
    }
    // The change is seen at the next piece read: the server never has a whole request.
    EXPECT_TRUE(server.requests().empty());
  }
}

// Watches a FIFO that the network thread must never wait on: should it wait (to open it for reading
// or writing), the other end is opened after a while so that the test ends and says so.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(const std::string& fifo) {
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    freed_ = std::async(std::launch::async, [fifo, done = ended_.get_future()] {
      if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return false;
      bool freed = false;
      for (int mode : {O_WRONLY, O_RDONLY}) {
        int fd = ::open(fifo.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
        freed = freed || fd >= 0;
        if (fd >= 0) ::close(fd);
      }
      return freed;
    });
  }
  // Whether the FIFO had to be given its other end.
  bool waitedOn() {
    ended_.set_value();
    return freed_.get();
  }

 private:
  std::promise<void> ended_;
  std::future<bool> freed_;
};

// A body file that is a FIFO fails its upload at once: the network thread never waits on it for a
// writer, so the upload's own time-out and every other request keep working.
TEST_F(TransferTest, UploadFromAFIFOFailsAtOnceAndHoldsUpNoOtherRequest) {
  const std::string fifo = (dir_ / "body").string();
  FifoWatchdog watchdog(fifo);
  HttpTestServer server;
  server.setHandler([](const ReceivedRequest& q) { return HttpTestServer::response(200, q.target); });
  auto put = request(server.url("/up"));
  put->setRequestMethod("PUT");
  put->setShouldStreamPostDataFromDisk(true);
  put->setPostBodyFilePath(fifo);
  put->setTimeOutSeconds(5);
  auto other = request(server.url("/other"));
  const int before = recorder->ends();
  put->startAsynchronous();
  other->startAsynchronous();
  const bool bothEnded = base::RunLoop::main()->spinUntil([&] { return recorder->ends() == before + 2; });
  EXPECT_FALSE(watchdog.waitedOn()) << "the network thread waited on the FIFO until it had a writer";
  ASSERT_TRUE(bothEnded);
  EXPECT_TRUE(put->error()) << hctest::describe(*put);
  EXPECT_EQ(other->responseString(), "/other") << hctest::describe(*other);
  for (const auto& q : server.requests()) EXPECT_NE(q.target, "/up");
}

// A download whose temporary file is a FIFO fails at once instead of holding the network thread
// until something reads it.
TEST_F(TransferTest, DownloadToAFIFOFailsAtOnce) {
  const std::string fifo = (dir_ / "partial").string();
  FifoWatchdog watchdog(fifo);
  HttpTestServer server;
  server.setHandler([](const ReceivedRequest&) { return HttpTestServer::response(200, "body"); });
  auto r = request(server.url("/file"));
  r->setDownloadDestinationPath((dir_ / "file.bin").string());
  r->setTemporaryFileDownloadPath(fifo);
  const bool ended = run(r);
  EXPECT_FALSE(watchdog.waitedOn()) << "the network thread waited on the FIFO until it had a reader";
  ASSERT_TRUE(ended);
  EXPECT_EQ(hctest::errorOf(*r), HCFileManagementError) << hctest::describe(*r);
  EXPECT_FALSE(fs::exists(dir_ / "file.bin"));
}

TEST_F(TransferTest, TemporaryFilesGoWhenTheRequestFails) {
  HttpTestServer server;
  server.addConnectionScript({HttpTestServer::Step::readRequest(),
                              HttpTestServer::Step::send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                                                         std::string(5000, 'x')),
                              HttpTestServer::Step::waitGate("never")});
  auto r = request(server.url("/file"));
  r->setShouldAttemptPersistentConnection(false);
  r->setShouldStreamPostDataFromDisk(true);
  r->appendPostData("upload");
  std::string bodyFile = r->postBodyFilePath();
  r->setDownloadDestinationPath((dir_ / "never.bin").string());
  r->setTimeOutSeconds(0.3);
  ASSERT_TRUE(run(r));
  EXPECT_EQ(hctest::errorOf(*r), HCRequestTimedOutErrorType);
  EXPECT_FALSE(fs::exists(bodyFile));
  EXPECT_TRUE(r->temporaryFileDownloadPath().empty());
  // Only the test's own folder is left; nothing of the request in it.
  EXPECT_TRUE(fs::is_empty(dir_));
  server.openGate("never");
}

// A finished download whose move into place fails reports the system's reason and leaves nothing
// behind: neither its download file nor a part copied toward the destination.
TEST_F(TransferTest, FailedMoveIntoPlaceLeavesNoFileAndSaysWhy) {
  const std::string body = patterned(256 * 1024);
  HttpTestServer server;
  server.setHandler([&](const ReceivedRequest&) { return HttpTestServer::response(200, body); });
  std::ofstream(dir_ / "a-file") << "not a folder";
  testsupport::SmallFileSystem full(dir_ / "full",
                                    "64k");  // another file system: the body is copied, and does not fit
  ASSERT_EQ(full.error(), "") << "mounting a tmpfs needs root";
  struct Case {
    const char* name;
    fs::path destination;
    int error;
  } cases[] = {
      {"destination under a file", dir_ / "a-file" / "dest.bin", ENOTDIR},
      {"destination on a full file system", dir_ / "full" / "dest.bin", ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path temporary = dir_ / "download.tmp";
    auto r = request(server.url("/file"));
    r->setDownloadDestinationPath(c.destination.string());
    r->setTemporaryFileDownloadPath(temporary.string());
    ASSERT_TRUE(run(r));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(hctest::errorOf(*r), HCFileManagementError);
    EXPECT_EQ(r->error()->localizedDescription(),
              "Failed to move file from '" + temporary.string() + "' to '" + c.destination.string() + "'");
    const base::Value* underlyingValue = r->error()->userInfo().objectForKey(base::kUnderlyingErrorKey);
    ASSERT_TRUE(underlyingValue);
    auto underlying = underlyingValue->as<base::Error>();
    ASSERT_TRUE(underlying);
    EXPECT_EQ(underlying->code(), c.error);
    EXPECT_EQ(underlying->localizedDescription(), std::strerror(c.error));
    EXPECT_FALSE(fs::exists(temporary));
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "full"));
}

// A request that made a file for its streamed body and never ran removes it when it goes; a copy,
// which sends the same body, keeps it until the copy goes too.
TEST_F(TransferTest, BodyFileOfARequestThatNeverRanGoesWithItsLastCopy) {
  auto r = request("http://127.0.0.1:9/upload");
  r->setShouldStreamPostDataFromDisk(true);
  r->appendPostData("upload");
  std::string bodyFile = r->postBodyFilePath();
  ASSERT_TRUE(fs::exists(bodyFile));
  auto copy = r->copy();
  r.reset();
  EXPECT_TRUE(fs::exists(bodyFile));
  EXPECT_EQ(copy->postBodyFilePath(), bodyFile);
  copy.reset();
  EXPECT_FALSE(fs::exists(bodyFile));
}

// Sets the process umask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The files the client writes for a request are its user's alone, whatever the umask: the body file,
// the download file while it grows, and so the file each kind of download puts in place.
TEST_F(TransferTest, TemporaryFilesArePrivateWhateverTheUmask) {
  ScopedUmask open(0);
  auto upload = request("http://127.0.0.1:9/upload");
  upload->setShouldStreamPostDataFromDisk(true);
  upload->appendPostData("upload");
  EXPECT_EQ(modeOf(upload->postBodyFilePath()), 0600u);

  const std::string body = patterned(20000);
  const std::string gz = *HCDataCompressor::compressData(body, nullptr);
  struct Case {
    const char* name;
    bool gzip, inflateAtTheEnd;
  } cases[] = {{"plain", false, false},
               {"gzip inflated on the fly", true, false},
               {"gzip inflated at the end", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& payload = c.gzip ? gz : body;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n" +
                       (c.gzip ? "Content-Encoding: gzip\r\n" : "") + "\r\n";
    HttpTestServer server;
    server.addConnectionScript(
        {HttpTestServer::Step::readRequest(), HttpTestServer::Step::send(head + payload.substr(0, 1000)),
         HttpTestServer::Step::waitGate("rest"), HttpTestServer::Step::send(payload.substr(1000)),
         HttpTestServer::Step::awaitClose()});
    fs::path destination = dir_ / (std::string(c.name) + ".bin");
    auto r = request(server.url("/file"));
    r->setShouldAttemptPersistentConnection(false);
    r->setShouldWaitToInflateCompressedResponses(c.inflateAtTheEnd);
    r->setDownloadDestinationPath(destination.string());
    int before = recorder->ends();
    r->startAsynchronous();
    std::string temporary;
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] {
      temporary = r->temporaryFileDownloadPath();
      return !temporary.empty() && fs::exists(temporary);
    }));
    EXPECT_EQ(modeOf(temporary), 0600u);
    server.openGate("rest");
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return recorder->ends() > before; }));
    ASSERT_FALSE(r->error()) << hctest::describe(*r);
    EXPECT_TRUE(readFile(destination) == body);
    EXPECT_EQ(modeOf(destination.string()), 0600u);
  }
}

// ---- Throttling

// The limit is checked against the process clock, so a virtual clock makes seconds of throttled
// transfer take real milliseconds. The main thread may move the clock on while the network thread
// works, so only a lower bound on the virtual time is certain; the size of the buffers read shows
// the throttle directly (a quarter of the per-second limit at most).
TEST_F(TransferTest, ThrottledDownloadOnlyOnMobileData) {
  // Later than anything earlier tests of this process measured on the real clock.
  base::VirtualClock clock(base::now() + 60);
  const std::string body = patterned(100 * 1024);
  HttpTestServer server;
  server.setHandler([&](const ReceivedRequest&) { return HttpTestServer::response(200, body); });
  bool wwan = false;
  HCHTTPRequest::setWWANReachabilityProbe([&] { return wwan; });
  HCHTTPRequest::setShouldThrottleBandwidthForWWAN(true);
  EXPECT_EQ(HCHTTPRequest::maxBandwidthPerSecond(), 14800u);

  for (bool mobile : {false, true}) {
    SCOPED_TRACE(mobile ? "mobile data" : "Wi-Fi");
    wwan = mobile;
    HCHTTPRequest::reachabilityChanged();
    EXPECT_EQ(HCHTTPRequest::isBandwidthThrottled(), mobile);
    auto r = request(server.url("/big"));
    r->setTimeOutSeconds(0);  // the clock jumps; only throttling is under test
    std::string received;
    size_t largest = 0;
    r->setDataReceivedBlock([&](const std::string& data) {
      received += data;
      largest = std::max(largest, data.size());
    });
    double start = base::now();
    ASSERT_TRUE(run(r));
    double elapsed = base::now() - start;
    ASSERT_FALSE(r->error());
    EXPECT_TRUE(received == body);
    if (mobile) {
      EXPECT_LE(largest, 14800u / 4);
      // 100 KB at 14,800 bytes a second: the first second's allowance, then about 6 more seconds.
      EXPECT_GE(elapsed, 5.0);
    } else {
      EXPECT_GT(largest, 14800u / 4);
    }
  }

  HCHTTPRequest::setShouldThrottleBandwidthForWWAN(false);
  EXPECT_FALSE(HCHTTPRequest::isBandwidthThrottled());
  EXPECT_EQ(HCHTTPRequest::maxBandwidthPerSecond(), 0u);
  HCHTTPRequest::setWWANReachabilityProbe(nullptr);
}

// ---- Defaults from the device layer

TEST(HCHTTPRequestDeviceTest, MobileDataThrottlingFollowsReachability) {
  auto environment = std::make_shared<StaticReachabilityEnvironment>(kReachabilityFlagReachable);
  ReachabilityEnvironment::setCurrent(environment);
  HCHTTPRequest::setWWANReachabilityProbe(nullptr);  // the reachability monitor answers

  HCHTTPRequest::setShouldThrottleBandwidthForWWAN(true);
  EXPECT_FALSE(HCHTTPRequest::isBandwidthThrottled());
  // A change is noticed through the monitor's notification on this thread's run loop.
  environment->setFlags(kReachabilityFlagReachable | kReachabilityFlagIsWWAN);
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([] { return HCHTTPRequest::isBandwidthThrottled(); }));
  environment->setFlags(kReachabilityFlagReachable);
  EXPECT_TRUE(base::RunLoop::main()->spinUntil([] { return !HCHTTPRequest::isBandwidthThrottled(); }));

  // Switched off, changes are no longer followed.
  HCHTTPRequest::setShouldThrottleBandwidthForWWAN(false);
  environment->setFlags(kReachabilityFlagReachable | kReachabilityFlagIsWWAN);
  base::RunLoop::main()->spinUntil([] { return false; }, std::chrono::duration<double>(0.1));
  EXPECT_FALSE(HCHTTPRequest::isBandwidthThrottled());
  ReachabilityEnvironment::setCurrent(nullptr);
}

TEST(HCHTTPRequestDeviceTest, DefaultUserAgentTellsTheDevice) {
  auto dir = fs::temp_directory_path() / ("hc_ua_device_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
         "<key>CFBundleName</key><string>App</string>"
         "<key>CFBundleShortVersionString</key><string>3.1</string>"
         "</dict></plist>";
  base::Bundle::setMainBundle(std::make_shared<base::Bundle>(dir.string()));
  auto& device = device::Environment::shared();
  device.reset();
  device.setSystem("iPhone OS", "9.3");
  HCHTTPRequest::setDeviceFactsProvider(nullptr);
  auto ua = HCHTTPRequest::defaultUserAgentString();
  ASSERT_TRUE(ua);
  EXPECT_EQ(ua->rfind("App 3.1 (iPhone; iPhone OS 9.3; ", 0), 0u) << *ua;
  device.reset();
  base::Bundle::setMainBundle(nullptr);
  HCHTTPRequest::setDefaultUserAgentString(std::nullopt);
  fs::remove_all(dir);
}

}  // namespace

// A folder where a partial file or its record would stand (another app's, or the caller's) is neither:
// the download fails on it and leaves it and all it holds as they were.
TEST_F(TransferTest, FolderAtThePartialOrRecordPathIsNeverEmptied) {
  const std::string body = patterned(1000);
  for (bool atRecord : {true, false}) {
    SCOPED_TRACE(atRecord ? "at the record's path" : "at the partial file's path");
    HttpTestServer server;
    server.setHandler([&](const ReceivedRequest&) { return HttpTestServer::response(200, body); });
    fs::path destination = dir_ / "kept.bin", partial = dir_ / (atRecord ? "kept.part" : "folder.part");
    fs::path folder = atRecord ? fs::path(HCBodyEntity::recordPath(partial.string())) : partial;
    if (atRecord) std::ofstream(partial, std::ios::binary) << body.substr(0, 500);
    fs::create_directory(folder);
    std::ofstream(folder / "mine.txt") << "mine";
    auto r = request(server.url("/file"));
    r->setDownloadDestinationPath(destination.string());
    r->setTemporaryFileDownloadPath(partial.string());
    r->setAllowResumeForFileDownloads(true);
    ASSERT_TRUE(run(r));
    EXPECT_EQ(hctest::errorOf(*r), HCFileManagementError) << hctest::describe(*r);
    EXPECT_EQ(readFile(folder / "mine.txt"), "mine");
    EXPECT_FALSE(fs::exists(destination));
  }
}
