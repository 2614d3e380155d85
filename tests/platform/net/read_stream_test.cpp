#include "platform/net/read_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/base/files.h"
#include "platform/net/errors.h"
#include "tests/platform/net/net_test_util.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/temp_dir.h"

namespace net {
namespace {

using testing::Exchange;
using testing::get;
using testing::runUntil;
using testsupport::HttpTestServer;
using Step = HttpTestServer::Step;

const std::string kOK5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

TEST(ReadStream, DeliversBodiesByEveryFraming) {
  const struct {
    const char* name;
    const char* method;
    std::string reply;
    bool closeAfter;
    int status;
    std::string body;
  } cases[] = {
      {"content-length", "GET", kOK5, false, 200, "hello"},
      {"chunked with extensions and trailers", "GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;a=b\r\nhel\r\n2\r\nlo\r\n0\r\nX-Trailer: "
       "t\r\n\r\n",
       false, 200, "hello"},
      {"close-delimited", "GET", "HTTP/1.1 200 OK\r\n\r\nto the end", true, 200, "to the end"},
      {"HEAD", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", false, 200, ""},
      {"204", "GET", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, ""},
      {"304", "GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n", false, 304, ""},
      {"100-continue skipped", "POST", "HTTP/1.1 100 Continue\r\n\r\n" + kOK5, false, 200, "hello"},
      {"gzip body passed through", "GET",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\n" +
           std::string("\x1f\x8b\x08\x00", 4),
       false, 200, std::string("\x1f\x8b\x08\x00", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    std::vector<Step> script{Step::readRequest(), Step::send(c.reply)};
    script.push_back(c.closeAfter ? Step::close() : Step::awaitClose());
    server.addConnectionScript(script);
    Exchange x(get(server.url("/f"), c.method));
    ASSERT_TRUE(x.run());
    EXPECT_EQ(x.errorText(), "");
    EXPECT_EQ(x.status(), c.status);
    EXPECT_EQ(x.body, c.body);
    EXPECT_EQ(std::count(x.events.begin(), x.events.end(), kStreamEventEndEncountered), 1);
    EXPECT_EQ(x.stream->status(), StreamStatus::AtEnd);
    x.stream->close();
  }
}

TEST(ReadStream, WritesTheRequestAsGiven) {
  HttpTestServer server;
  server.setHandler([](const auto&) { return HttpTestServer::response(200, "ok"); });
  auto m = HTTPMessage::request("POST", *base::URL::parse(server.url("/p/a%20b?q=1&r=%C3%A9#frag")));
  m.setHeaderField("X-CLIENT-ID", "abc");
  m.setHeaderField("User-Agent", "mine");
  m.setHeaderField("X-Latin1", "caf\xe9");
  m.setBody("a=1&b=2");
  Exchange x(m);
  ASSERT_TRUE(x.run());
  ASSERT_TRUE(x.ended()) << x.errorText();
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/p/a%20b?q=1&r=%C3%A9");
  EXPECT_EQ(r.version, "HTTP/1.1");
  EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(r.header("User-Agent"), "mine");
  EXPECT_EQ(r.header("Content-Length"), "7");
  EXPECT_EQ(r.header("x-latin1"), "caf\xe9");
  EXPECT_EQ(r.body, "a=1&b=2");
  ASSERT_GE(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0].first, "Host");
  EXPECT_EQ(r.headers[1].first, "X-CLIENT-ID");
  EXPECT_EQ(x.stream->requestBytesWritten(), 7u);
}

TEST(ReadStream, StreamsABodyAndCountsItsBytes) {
  HttpTestServer server;
  server.setHandler(
      [](const auto& r) { return HttpTestServer::response(200, std::to_string(r.body.size())); });
  std::string big(300000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  {
    // Without a length the body goes chunked.
    Exchange x(get(server.url("/up"), "PUT"), std::nullopt, BodyStream::fromData(big));
    ASSERT_TRUE(x.run());
    EXPECT_EQ(x.body, "300000") << x.errorText();
    EXPECT_EQ(x.stream->requestBytesWritten(), big.size());
  }
  {
    auto m = get(server.url("/up"), "POST");
    m.setHeaderField("Content-Length", std::to_string(big.size()));
    Exchange x(m, std::nullopt, BodyStream::fromData(big));
    ASSERT_TRUE(x.run());
    EXPECT_EQ(x.body, "300000") << x.errorText();
    EXPECT_EQ(x.stream->requestBytesWritten(), big.size());
  }
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(reqs[0].body, big);
  EXPECT_FALSE(reqs[1].hasHeader("Transfer-Encoding"));
  EXPECT_EQ(reqs[1].body, big);
}

// A body stream that hands out `bytes`, then fails to read (EIO) when `fails`, else ends.
class ScriptedBody : public BodyStream {
 public:
  ScriptedBody(std::string bytes, bool fails) : bytes_(std::move(bytes)), fails_(fails) {}
  bool open() override { return true; }
  long read(char* buffer, size_t max) override {
    if (pos_ == bytes_.size()) return fails_ ? -1 : 0;
    size_t n = std::min(max, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  void close() override {}
  base::ErrorPtr error() const override { return fails_ ? posixError(EIO) : nullptr; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
  bool fails_;
};

// A streamed body whose message declares its length goes out exactly that long: a stream that goes
// on past it, ends short of it or fails to read fails the exchange at once (no bytes past the length
// for a kept-alive connection to take as the next request, no wait for bytes that never come).
TEST(ReadStream, StreamedBodyKeepsToItsDeclaredLength) {
  const std::string declared(200000, 'd');
  const struct {
    const char* name;
    std::string bytes;
    bool fails;
    const char* description;
  } cases[] = {
      {"goes on past it", declared + "next", false,
       "The request body went on past its declared 200000 bytes."},
      {"ends short of it", declared.substr(0, 150000), false,
       "The request body ended after 150000 of its declared 200000 bytes."},
      {"fails to read", declared.substr(0, 150000), true,
       "The request body could not be read after 150000 bytes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.setHandler(
        [](const auto& r) { return HttpTestServer::response(200, std::to_string(r.body.size())); });
    auto m = get(server.url("/up"), "PUT");
    m.setHeaderField("Content-Length", std::to_string(declared.size()));
    Exchange x(m, 1, std::make_shared<ScriptedBody>(c.bytes, c.fails));
    EXPECT_TRUE(x.run());
    EXPECT_EQ(x.errorText(), std::string(kNetworkErrorDomain) + " -1021");
    if (auto e = x.stream->error()) {
      EXPECT_EQ(e->localizedDescription(), c.description);
      EXPECT_EQ(e->userInfo().objectForKey(base::kUnderlyingErrorKey) != nullptr, c.fails);
    }
    EXPECT_LE(x.stream->requestBytesWritten(), declared.size());
    // Whatever the server read is the declared body at most: nothing past it became a request.
    for (const auto& r : server.requests()) EXPECT_EQ(r.body, declared);
  }
}

// A body file that is a FIFO is refused at once: the network thread never waits on it for a writer,
// so the upload fails promptly and an unrelated request on the same loop goes on. (Should the open
// wait, a watchdog gives the FIFO a writer after a while so that the test ends and says so.)
TEST(ReadStream, BodyFileThatIsAFIFOIsRefusedWithoutBlockingTheLoop) {
  testsupport::TempDir dir("lw-read-stream-test");
  const std::string fifo = dir / "body";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::mutex mu;
  std::condition_variable cv;
  bool done = false, unblocked = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mu);
    if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    unblocked = fd >= 0;
    if (fd >= 0) ::close(fd);
  });
  HttpTestServer server;
  server.setHandler([](const auto& r) { return HttpTestServer::response(200, r.target); });
  Exchange put(get(server.url("/up"), "PUT"), std::nullopt, BodyStream::fromFile(fifo));
  Exchange other(get(server.url("/other")));
  const bool finished = runUntil([&] { return put.finished() && other.finished(); }, 60);
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  ASSERT_TRUE(finished);
  EXPECT_FALSE(unblocked) << "the loop waited on the FIFO until it had a writer";
  EXPECT_EQ(put.errorText(), std::string(base::kPOSIXErrorDomain) + " " + std::to_string(EINVAL));
  EXPECT_EQ(other.body, "/other") << other.errorText();
  for (const auto& r : server.requests()) EXPECT_NE(r.target, "/up");
}

// A body file rewritten in place while it is sent, at the same length, fails the upload with the
// body-stream error instead of sending a mix of the old and the new contents.
TEST(ReadStream, BodyFileChangedWhileSentFailsTheUpload) {
  testsupport::TempDir dir("lw-read-stream-test");
  const std::string file = dir / "body";
  // Larger than the socket buffers hold, so that most of it is still unsent when the file changes.
  const size_t size = 16 << 20;
  ASSERT_TRUE(base::files::writeAtomically(file, std::string(size, 'o')));
  // Old times, so that the rewrite changes them whatever the clock's resolution.
  ASSERT_TRUE(base::files::setModificationDate(file, 1e9));
  HttpTestServer server;
  server.addConnectionScript({Step::waitGate("read"), Step::readRequest(),
                              Step::send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                              Step::awaitClose()});
  auto m = get(server.url("/up"), "PUT");
  m.setHeaderField("Content-Length", std::to_string(size));
  Exchange x(m, std::nullopt, BodyStream::fromFile(file));
  ASSERT_TRUE(runUntil([&] { return x.stream->requestBytesWritten() > 0 || x.finished(); }));
  ASSERT_FALSE(x.finished()) << x.errorText();
  {
    const std::string rewritten(size, 'n');
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, rewritten.data(), rewritten.size(), 0), static_cast<ssize_t>(size));
    ::close(fd);
  }
  server.openGate("read");
  ASSERT_TRUE(x.run(60));
  EXPECT_EQ(x.errorText(), std::string(kNetworkErrorDomain) + " -1021");
  EXPECT_NE(x.status(), 200);
  if (auto e = x.stream->error()) {
    const base::Value* underlying = e->userInfo().objectForKey(base::kUnderlyingErrorKey);
    ASSERT_TRUE(underlying && underlying->as<base::Error>());
    EXPECT_EQ(underlying->as<base::Error>()->localizedDescription(),
              "The file \"" + file + "\" changed while it was being sent.");
  }
  EXPECT_LT(x.stream->requestBytesWritten(), size);
}

TEST(ReadStream, ReusesAConnectionByIdAndKeepsItWhenTheOldStreamCloses) {
  HttpTestServer server;
  server.setHandler([](const auto& r) { return HttpTestServer::response(200, r.target); });
  auto a = std::make_unique<Exchange>(get(server.url("/a")), 7);
  ASSERT_TRUE(a->run());
  ASSERT_TRUE(a->ended()) << a->errorText();
  // As the client does: the next stream with the id opens before the old one is closed.
  Exchange b(get(server.url("/b")), 7);
  a->stream->close();
  a.reset();
  ASSERT_TRUE(b.run());
  EXPECT_EQ(b.body, "/b") << b.errorText();
  EXPECT_TRUE(b.stream->connectionWasReused());
  b.stream->close();  // still parked by b: closed now
  Exchange c(get(server.url("/c")), 7);
  ASSERT_TRUE(c.run());
  EXPECT_FALSE(c.stream->connectionWasReused());
  Exchange d(get(server.url("/d")), 8);  // another id: another connection
  ASSERT_TRUE(d.run());
  EXPECT_FALSE(d.stream->connectionWasReused());
  Exchange e(get(server.url("/e")));  // no id: never pooled
  ASSERT_TRUE(e.run());
  EXPECT_EQ(e.body, "/e");
  EXPECT_EQ(server.connectionCount(), 4u);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[0].connection, reqs[1].connection);
  EXPECT_NE(reqs[1].connection, reqs[2].connection);
}

TEST(ReadStream, ConnectionNotPooledWhenTheReplyEndsIt) {
  const std::string replies[] = {
      "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx",
      "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx",
      "HTTP/1.1 200 OK\r\n\r\nx",
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply);
    HttpTestServer server;
    server.addConnectionScript({Step::readRequest(), Step::send(reply), Step::close()});
    server.addConnectionScript({Step::readRequest(), Step::send(kOK5), Step::awaitClose()});
    Exchange a(get(server.url("/")), 1);
    ASSERT_TRUE(a.run());
    ASSERT_TRUE(a.ended()) << a.errorText();
    Exchange b(get(server.url("/")), 1);
    ASSERT_TRUE(b.run());
    EXPECT_EQ(b.body, "hello") << b.errorText();
    EXPECT_FALSE(b.stream->connectionWasReused());
    EXPECT_EQ(server.connectionCount(), 2u);
  }
}

TEST(ReadStream, DeadReusedConnectionGivesTheRetryableError) {
  HttpTestServer server;
  // The server takes the second request and drops the connection without a word.
  server.addConnectionScript({Step::readRequest(), Step::send(kOK5), Step::readRequest(), Step::close()});
  server.addConnectionScript({Step::readRequest(), Step::send(kOK5), Step::awaitClose()});
  Exchange a(get(server.url("/")), 3);
  ASSERT_TRUE(a.run());
  Exchange b(get(server.url("/")), 3);
  ASSERT_TRUE(b.run());
  EXPECT_TRUE(b.stream->connectionWasReused());
  EXPECT_EQ(b.errorText(), "kCFErrorDomainCFNetwork -1005");
  EXPECT_EQ(b.events, std::vector<unsigned>{kStreamEventErrorOccurred});
  // The retry the client makes: a new id, a new connection.
  Exchange c(get(server.url("/")), 4);
  ASSERT_TRUE(c.run());
  EXPECT_EQ(c.body, "hello");
}

// A client with no memory for the bytes it is told of: the stream fails with that (the bytes are lost
// to the client), and the client hears the error, never a stream that waits on bytes no one takes.
TEST(ReadStream, ClientOutOfMemoryForItsBytesFailsTheStream) {
  HttpTestServer server;
  server.addConnectionScript({Step::readRequest(), Step::send(kOK5), Step::awaitClose()});
  auto stream = ReadStream::create(get(server.url("/")));
  std::vector<unsigned> events;
  stream->setClient(kStreamEventHasBytesAvailable | kStreamEventErrorOccurred | kStreamEventEndEncountered,
                    [&](ReadStream&, StreamEvent e) {
                      events.push_back(e);
                      if (e == kStreamEventHasBytesAvailable) throw std::bad_alloc();
                    });
  stream->scheduleInRunLoop(base::RunLoop::current(), base::kDefaultRunLoopMode);
  ASSERT_TRUE(stream->open());
  EXPECT_TRUE(runUntil([&] { return !events.empty() && events.back() != kStreamEventHasBytesAvailable; }, 5));
  EXPECT_EQ(events, (std::vector<unsigned>{kStreamEventHasBytesAvailable, kStreamEventErrorOccurred}));
  ASSERT_TRUE(stream->error());
  EXPECT_EQ(stream->error()->domain(), posixError(ENOMEM)->domain());
  EXPECT_EQ(stream->error()->code(), posixError(ENOMEM)->code());
  stream->close();
}

TEST(ReadStream, ParkedConnectionClosedByThePeerIsReplacedSilently) {
  HttpTestServer server;
  server.addConnectionScript({Step::readRequest(), Step::send(kOK5), Step::close()});
  server.addConnectionScript({Step::readRequest(), Step::send(kOK5), Step::awaitClose()});
  Exchange a(get(server.url("/")), 5);
  ASSERT_TRUE(a.run());
  ASSERT_TRUE(server.waitForSignal("closed:0"));
  // The FIN is in the client's socket now; the check at open() sees it.
  Exchange b(get(server.url("/")), 5);
  ASSERT_TRUE(b.run());
  EXPECT_EQ(b.body, "hello") << b.errorText();
  EXPECT_FALSE(b.stream->connectionWasReused());
}

TEST(ReadStream, IdleParkedConnectionIsClosedWhenThePeerTalksOutOfTurn) {
  HttpTestServer server;
  server.addConnectionScript(
      {Step::readRequest(), Step::send(kOK5), Step::waitGate("talk"), Step::send("x"), Step::awaitClose()});
  Exchange a(get(server.url("/")), 6);
  ASSERT_TRUE(a.run());
  ASSERT_TRUE(a.ended()) << a.errorText();
  // Parked, and no stream wants it yet: the loop still watches it and lets it go.
  server.openGate("talk");
  EXPECT_TRUE(runUntil([&] { return server.waitForSignal("closed:0", 0); }));
}

TEST(ReadStream, ParkedConnectionMovesToAStreamOnAnotherLoop) {
  HttpTestServer server;
  server.setHandler([](const auto& r) { return HttpTestServer::response(200, r.target); });
  std::atomic<int> stage{0};
  std::string workerBody, laterBody;
  // A worker's loop runs the first exchange and keeps its stream (so the connection stays parked)
  // until the main loop has taken the connection over and closed it; then it opens a new one.
  std::thread worker([&] {
    Exchange a(get(server.url("/a")), 11);
    a.run();
    workerBody = a.body;
    stage = 1;
    runUntil([&] { return stage == 2; });
    Exchange c(get(server.url("/c")), 12);
    c.run();
    laterBody = c.body;
    a.stream->close();
  });
  ASSERT_TRUE(runUntil([&] { return stage == 1; }));
  {
    Exchange b(get(server.url("/b")), 11);
    ASSERT_TRUE(b.run());
    EXPECT_EQ(b.body, "/b") << b.errorText();
    EXPECT_TRUE(b.stream->connectionWasReused());
    b.stream->close();  // the connection closes; the worker's loop must no longer watch its socket
  }
  stage = 2;
  worker.join();
  EXPECT_EQ(workerBody, "/a");
  EXPECT_EQ(laterBody, "/c");
}

TEST(ReadStream, NoEventsOrReadsWhileUnscheduled) {
  HttpTestServer server;
  server.addConnectionScript(
      {Step::readRequest(), Step::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfirst"),
       Step::waitGate("more"), Step::send("-last"), Step::signal("sent"), Step::awaitClose()});
  Exchange x(get(server.url("/")));
  ASSERT_TRUE(runUntil([&] { return x.body == "first"; }));
  auto loop = base::RunLoop::current();
  x.stream->unscheduleFromRunLoop(loop, base::kDefaultRunLoopMode);
  server.openGate("more");
  ASSERT_TRUE(server.waitForSignal("sent"));
  // Several passes of the loop with the rest of the body waiting in the socket.
  int passes = 0;
  for (int i = 0; i < 5; ++i) {
    loop->perform([&] { ++passes; }, base::kDefaultRunLoopMode);
    loop->runMode(base::kDefaultRunLoopMode, base::now() + 1, true);
  }
  EXPECT_EQ(passes, 5);
  EXPECT_EQ(x.events.size(), 1u);
  EXPECT_FALSE(x.stream->hasBytesAvailable());
  x.stream->scheduleInRunLoop(loop, base::kDefaultRunLoopMode);
  ASSERT_TRUE(x.run());
  EXPECT_EQ(x.body, "first-last");
  EXPECT_TRUE(x.ended());
}

TEST(ReadStream, EventsDueWhileUnscheduledWaitForTheSchedule) {
  HttpTestServer server;
  server.addConnectionScript({Step::readRequest(), Step::send(kOK5), Step::awaitClose()});
  auto m = get(server.url("/"));
  auto stream = ReadStream::create(m);
  std::vector<unsigned> events;
  stream->setClient(kStreamEventHasBytesAvailable | kStreamEventEndEncountered | kStreamEventErrorOccurred,
                    [&](ReadStream&, StreamEvent e) { events.push_back(e); });
  ASSERT_TRUE(stream->open());  // opened before being scheduled
  auto loop = base::RunLoop::current();
  loop->runMode(base::kDefaultRunLoopMode, base::now(), false);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(server.requests().size(), 0u);
  stream->scheduleInRunLoop(loop, base::kDefaultRunLoopMode);
  ASSERT_TRUE(runUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events[0], kStreamEventHasBytesAvailable);
  // Not repeated until read() is called.
  loop->runMode(base::kDefaultRunLoopMode, base::now(), false);
  EXPECT_EQ(events.size(), 1u);
  char buf[16];
  EXPECT_EQ(stream->read(buf, 2), 2);
  ASSERT_TRUE(runUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[1], kStreamEventHasBytesAvailable);
  EXPECT_EQ(stream->read(buf, sizeof buf), 3);
  ASSERT_TRUE(runUntil([&] { return events.size() == 3; }));
  EXPECT_EQ(events[2], kStreamEventEndEncountered);
  EXPECT_EQ(stream->read(buf, sizeof buf), 0);
  stream->close();
  EXPECT_FALSE(stream->open());
}

TEST(ReadStream, BadRepliesEndInErrors) {
  const std::string bigHeader = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n";
  const struct {
    const char* name;
    std::vector<Step> script;
    std::string error;
  } cases[] = {
      {"oversize header",
       {Step::readRequest(), Step::send(bigHeader), Step::awaitClose()},
       "kCFErrorDomainCFNetwork 303"},
      {"malformed status line",
       {Step::readRequest(), Step::send("HTTP/1.1 OK\r\n\r\n"), Step::awaitClose()},
       "kCFErrorDomainCFNetwork 303"},
      {"truncated body",
       {Step::readRequest(), Step::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), Step::close()},
       "kCFErrorDomainCFNetwork -1005"},
      {"truncated chunked body",
       {Step::readRequest(), Step::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"),
        Step::close()},
       "kCFErrorDomainCFNetwork -1005"},
      {"closed without a reply", {Step::readRequest(), Step::close()}, "kCFErrorDomainCFNetwork -1005"},
      {"reset mid-body",
       {Step::readRequest(), Step::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), Step::reset()},
       "kCFErrorDomainCFNetwork -1005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.addConnectionScript(c.script);
    Exchange x(get(server.url("/")), 1);
    ASSERT_TRUE(x.run());
    EXPECT_EQ(x.errorText(), c.error);
    EXPECT_EQ(x.events.back(), kStreamEventErrorOccurred);
    EXPECT_EQ(x.stream->status(), StreamStatus::Error);
  }
}

// The head, some body and the end of the connection all arrive in one read: what arrived is read
// before the error is told.
TEST(ReadStream, ReplyCutInOneTurnGivesWhatArrivedBeforeTheError) {
  const struct {
    const char* name;
    std::string sent;
    std::string body;
  } cases[] = {
      {"sized body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nX-Part: 1\r\n\r\nabc", "abc"},
      {"chunked body",
       "HTTP/1.1 200 OK\r\nX-Part: 1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n5\r\nde", "abcde"},
      {"head only", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nX-Part: 1\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.addConnectionScript({Step::readRequest(), Step::sendAndClose(c.sent)});
    Exchange x(get(server.url("/")));
    ASSERT_TRUE(x.run());
    EXPECT_EQ(x.errorText(), "kCFErrorDomainCFNetwork -1005");
    EXPECT_EQ(x.body, c.body);
    EXPECT_EQ(x.events.back(), kStreamEventErrorOccurred);
    EXPECT_EQ(x.events.size(), c.body.empty() ? 1u : 2u);
    ASSERT_EQ(x.status(), 200);
    EXPECT_EQ(x.stream->responseHeader()->headerField("X-Part"), "1");
    char buf[4];
    EXPECT_EQ(x.stream->read(buf, sizeof buf), -1);
  }
}

TEST(ReadStream, ConnectAndURLFailures) {
  // A port nobody listens on.
  const int port = testsupport::freeLoopbackPort();
  ASSERT_GT(port, 0);
  const struct {
    std::string url;
    std::string error;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(port) + "/", "NSPOSIXErrorDomain 61"},
      {"http://localhost:" + std::to_string(port) + "/", "NSPOSIXErrorDomain 61"},
      {"http://bucket.LocalHost:" + std::to_string(port) + "/", "NSPOSIXErrorDomain 61"},  // loopback too
      {"ftp://127.0.0.1/", "kCFErrorDomainCFNetwork -1002"},
      {"http:///nohost", "kCFErrorDomainCFNetwork -1002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Exchange x(get(c.url));
    ASSERT_TRUE(x.run());
    EXPECT_EQ(x.errorText(), c.error);
  }
  // A method that is no token would write lines of its own into the request: nothing is sent.
  auto message = get("http://127.0.0.1:" + std::to_string(port) + "/");
  message.setRequestMethod("GET / HTTP/1.1\r\nX-Injected: 1\r\nX:");
  Exchange injected(message);
  ASSERT_TRUE(injected.run());
  EXPECT_EQ(injected.errorText(), "kCFErrorDomainCFNetwork 303");
}

TEST(ReadStream, NamesAreLookedUpOffTheLoop) {
  {
    // A name that can never resolve fails with a host error.
    Exchange x(get("http://no-such-host.invalid/"));
    ASSERT_TRUE(x.run(30));
    auto e = x.stream->error();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->domain(), kNetworkErrorDomain);
    EXPECT_TRUE(e->code() == kHostErrorHostNotFound || e->code() == kHostErrorUnknown) << e->code();
  }
  // The machine's own name usually resolves from the hosts file; then it goes through the worker.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  HttpTestServer server;
  server.setHandler([](const auto&) { return HttpTestServer::response(200, "ok"); });
  Exchange x(get("http://" + std::string(name) + ":" + std::to_string(server.port()) + "/"));
  ASSERT_TRUE(x.run(30));
  if (x.errorText().rfind("kCFErrorDomainCFNetwork", 0) == 0 || x.errorText() == "NSPOSIXErrorDomain 61")
    GTEST_SKIP() << "this machine's name does not lead to 127.0.0.1: " << x.errorText();
  EXPECT_EQ(x.body, "ok") << x.errorText();
}

TEST(ReadStream, CloseFromTheCallbackEndsEverything) {
  HttpTestServer server;
  server.addConnectionScript({Step::readRequest(), Step::send(kOK5), Step::awaitClose()});
  auto stream = ReadStream::create(get(server.url("/")));
  int calls = 0;
  stream->setClient(kStreamEventHasBytesAvailable | kStreamEventEndEncountered | kStreamEventErrorOccurred,
                    [&](ReadStream& s, StreamEvent) {
                      ++calls;
                      s.close();
                    });
  stream->scheduleInRunLoop(base::RunLoop::current(), base::kDefaultRunLoopMode);
  stream->open();
  ASSERT_TRUE(runUntil([&] { return calls > 0; }));
  // The server sees the connection go.
  EXPECT_TRUE(server.waitForSignal("closed:0"));
  base::RunLoop::current()->runMode(base::kDefaultRunLoopMode, base::now(), false);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stream->status(), StreamStatus::Closed);
}

TEST(ReadStream, GoesThroughAnHTTPProxy) {
  HttpTestServer proxy;
  proxy.addConnectionScript({Step::readRequest(), Step::send(kOK5), Step::awaitClose()});
  proxy.addConnectionScript(
      {Step::readRequest(), Step::send("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"), Step::close()});
  auto viaProxy = [&](ReadStream& s) { s.setProxy({ProxySettings::Type::HTTP, "127.0.0.1", proxy.port()}); };
  Exchange plain(get("http://origin.test:8080/x?y=1#f"), std::nullopt, nullptr, viaProxy);
  ASSERT_TRUE(plain.run());
  EXPECT_EQ(plain.body, "hello") << plain.errorText();
  // A 407 to the CONNECT is the stream's response, for the caller to answer; the proxy's credentials
  // go with the CONNECT.
  auto tunnelRequest = get("https://origin.test/");
  tunnelRequest.setHeaderField("Proxy-Authorization", "Basic eDp5");
  Exchange tunnel(tunnelRequest, std::nullopt, nullptr, viaProxy);
  ASSERT_TRUE(tunnel.run());
  EXPECT_TRUE(tunnel.ended()) << tunnel.errorText();
  EXPECT_EQ(tunnel.status(), 407);
  auto reqs = proxy.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "http://origin.test:8080/x?y=1");
  EXPECT_EQ(reqs[0].header("Host"), "origin.test:8080");
  EXPECT_EQ(reqs[1].method, "CONNECT");
  EXPECT_EQ(reqs[1].target, "origin.test:443");
  EXPECT_EQ(reqs[1].header("Proxy-Authorization"), "Basic eDp5");
}

TEST(ReadStream, LargeBodyKeepsItsBytesInOrder) {
  HttpTestServer server;
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 11));
  server.setHandler([&](const auto&) { return HttpTestServer::response(200, big); });
  Exchange x(get(server.url("/big")));
  ASSERT_TRUE(x.run(30));
  EXPECT_TRUE(x.body == big) << x.errorText() << " got " << x.body.size();
}

// The string form of read() hands buffers back and forth with the caller; whatever the sizes asked
// for, and whatever the caller's strings held before, the body arrives whole and in order.
TEST(ReadStream, StringReadsSwapBuffersWithoutLosingBytes) {
  HttpTestServer server;
  std::string big(2 * 1024 * 1024 + 5, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + (i >> 9));
  server.setHandler([&](const auto&) { return HttpTestServer::response(200, big); });
  Exchange x(get(server.url("/big")));
  x.autoRead = false;
  const size_t sizes[] = {262144, 1000, 300000, 262144, 65536, 262144};
  std::string spares[2] = {std::string(5000, 'z'), std::string()};
  size_t turn = 0;
  x.stream->setClient(kStreamEventHasBytesAvailable | kStreamEventErrorOccurred | kStreamEventEndEncountered,
                      [&](ReadStream& s, StreamEvent e) {
                        x.events.push_back(e);
                        if (e != kStreamEventHasBytesAvailable) return;
                        std::string& chunk = spares[turn % 2];
                        long n = s.read(chunk, sizes[turn % std::size(sizes)]);
                        ++turn;
                        ASSERT_EQ(static_cast<size_t>(n), chunk.size());
                        x.body += chunk;
                      });
  ASSERT_TRUE(x.run(30));
  EXPECT_EQ(x.errorText(), "");
  EXPECT_TRUE(x.body == big) << "got " << x.body.size();
  std::string after = "left alone";
  EXPECT_EQ(x.stream->read(after, 10), 0);  // at the end: nothing, the string emptied
  EXPECT_EQ(after, "");
}

}  // namespace
}  // namespace net
