// Cross-check against a real server: nginx from Debian serving files from a temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/base/runloop.h"
#include "platform/net/read_stream.h"
#include "tests/platform/net/net_test_util.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/nginx_server.h"
#include "tests/support/peer_process.h"

namespace net {
namespace {

using testing::Exchange;
using testing::get;

// Each test gets its own nginx, started in SetUp and owned by server_; write and url pass file
// contents and paths through to it.
class Nginx : public ::testing::Test {
 protected:
  // An ASSERT failing here skips the test body, so no test talks to a server that is missing or
  // did not start.
  void SetUp() override {
    std::string nginx = testsupport::NginxServer::findBinary();
    ASSERT_FALSE(nginx.empty()) << "nginx is not installed (Debian package nginx-light)";
    ASSERT_TRUE(server_.start(nginx, "lw-nginx")) << "nginx did not start";
  }
  void write(const std::string& name, const std::string& bytes) { server_.write(name, bytes); }
  std::string url(const std::string& path) { return server_.url(path); }

  testsupport::NginxServer server_;
};

TEST_F(Nginx, ServesFilesByteForByteOverOneConnection) {
  // Five mebibytes plus three, so the length is no round number.
  std::string big(5 * 1024 * 1024 + 3, '\0');
  unsigned seed = 12345;
  // A fixed seed makes the same bytes on every run, so a mismatch reproduces.
  for (auto& c : big) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  const std::pair<std::string, std::string> files[] = {
      {"/empty.txt", ""}, {"/small.txt", "hello nginx\n"}, {"/sub/big.bin", big}};
  for (const auto& [path, bytes] : files) write(path.substr(1), bytes);
  // Each stream is closed only after the next one with id 1 has been created, so that the
  // following exchange can take over the connection.
  std::shared_ptr<ReadStream> previous;
  for (int round = 0; round < 2; ++round) {
    for (const auto& [path, bytes] : files) {
      SCOPED_TRACE(path);
      Exchange x(get(url(path)), 1);
      if (previous) previous->close();
      ASSERT_TRUE(x.run(30));
      ASSERT_TRUE(x.ended()) << x.errorText();
      EXPECT_EQ(x.status(), 200);
      EXPECT_EQ(x.body.size(), bytes.size());
      // EXPECT_TRUE on == keeps a failure from printing both multi-megabyte strings.
      EXPECT_TRUE(x.body == bytes);
      EXPECT_EQ(x.stream->responseHeader()->headerField("Content-Length"), std::to_string(bytes.size()));
      // Only the very first exchange, empty.txt in round 0, has no connection to reuse; every
      // later one shares id 1.
      if (round > 0 || path != "/empty.txt") {
        EXPECT_TRUE(x.stream->connectionWasReused());
      }
      previous = x.stream;
    }
  }
  // HEAD, a conditional GET and a missing file over the same connection.
  Exchange head(get(url("/small.txt"), "HEAD"), 1);
  previous->close();
  ASSERT_TRUE(head.run());
  EXPECT_EQ(head.status(), 200);
  EXPECT_EQ(head.body, "");
  auto lastModified = head.stream->responseHeader()->headerField("Last-Modified");
  ASSERT_TRUE(lastModified);
  auto conditional = get(url("/small.txt"));
  // The Last-Modified of the unchanged file, sent back as If-Modified-Since, makes nginx answer
  // 304 with no body.
  conditional.setHeaderField("If-Modified-Since", *lastModified);
  Exchange notModified(conditional, 1);
  head.stream->close();
  ASSERT_TRUE(notModified.run());
  EXPECT_EQ(notModified.status(), 304);
  EXPECT_TRUE(notModified.ended());
  Exchange missing(get(url("/nope")), 1);
  notModified.stream->close();
  ASSERT_TRUE(missing.run());
  EXPECT_EQ(missing.status(), 404);
  EXPECT_TRUE(missing.ended());
  EXPECT_TRUE(missing.stream->connectionWasReused());
}

// The "test" below: reports the port and folder of the server it started, and dies as a test killed
// at its time-out does.
[[noreturn]] void reportAndDie(int fd, int port, const std::string& dir) {
  // Space-separated so the parent reads port then folder with >>; with port 0 nothing is written
  // and the parent's port stays 0.
  const std::string report = std::to_string(port) + " " + dir;
  // A failed write exits with 2; the SIGKILL below runs no destructors, so the started server is
  // left as a killed test would leave it, and _exit(3) is reached only if the kill returns.
  if (port > 0 && ::write(fd, report.data(), report.size()) < 0) ::_exit(2);
  ::kill(::getpid(), SIGKILL);
  ::_exit(3);
}

// A test that dies (killed at its time-out, aborted) takes the servers it started along: none keeps
// serving its port or keeps the test run waiting for its output. The test here is a child process.
TEST(PeerServers, DieWithTheTestThatStartedThem) {
  const std::string nginx = testsupport::NginxServer::findBinary();
  ASSERT_FALSE(nginx.empty()) << "nginx is not installed (Debian package nginx-light)";
  using Test = std::function<void(int fd)>;
  const std::pair<const char*, Test> tests[] = {
      {"NginxServer",
       [&](int fd) {
         testsupport::NginxServer server;
         const bool started = server.start(nginx, "lw-orphan-nginx");
         reportAndDie(fd, started ? server.port() : 0, server.dir());
       }},
      {"PeerProcess",
       [&](int fd) {
         testsupport::PeerProcess peer;
         if (!peer.prepare("lw-orphan-peer")) reportAndDie(fd, 0, "");
         const std::string& d = peer.dir();
         // A foreground, single-process nginx whose pid file, logs and temporary paths all sit in
         // the peer's folder, listening on the peer's loopback port.
         peer.write("nginx.conf",
                    "daemon off; master_process off; pid " + d + "/nginx.pid; error_log " + d +
                        "/error.log;\nevents {}\nhttp { access_log off; client_body_temp_path " + d +
                        "/t1; proxy_temp_path " + d + "/t2; fastcgi_temp_path " + d +
                        "/t3; uwsgi_temp_path " + d + "/t4; scgi_temp_path " + d +
                        "/t5;\n server { listen 127.0.0.1:" + std::to_string(peer.port()) + "; } }\n");
         const bool started = peer.start({nginx, "-p", d, "-c", d + "/nginx.conf"});
         reportAndDie(fd, started ? peer.port() : 0, d);
       }},
  };
  for (const auto& [name, body] : tests) {
    SCOPED_TRACE(name);
    int pipe[2];
    // The read below ends only once every write end is closed; without close-on-exec an nginx
    // started by the child would hold one open as long as it runs.
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);  // the server must not hold the report open
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    // The child runs the case, which ends in reportAndDie and so never returns into this loop.
    if (test == 0) {
      ::close(pipe[0]);
      body(pipe[1]);
    }
    ::close(pipe[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(test, &status, 0), test);
    // Any other status, such as exit code 2 or 3, means the report or the kill failed.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::istringstream fields(report);
    int port = 0;
    std::string dir;
    fields >> port >> dir;
    ASSERT_GT(port, 0) << "the server did not start";
    // The server counts as gone once its port stops accepting loopback connections.
    const bool gone = base::RunLoop::main()->spinUntil([&] { return !testsupport::loopbackAccepts(port); });
    if (!gone) {  // end the orphan, whose pid its folder holds
      pid_t orphan = 0;
      std::ifstream(dir + "/nginx.pid") >> orphan;
      if (orphan > 0) ::kill(orphan, SIGKILL);
    }
    EXPECT_TRUE(gone) << "the server outlived its test";
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing.
    std::filesystem::remove_all(dir, ec);
  }
}

}  // namespace
}  // namespace net
