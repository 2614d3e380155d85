// Cross-check against a real server: nginx from Debian serving files from a temporary folder.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/net/read_stream.h"
#include "tests/platform/net/net_test_util.h"

namespace net {
namespace {

namespace fs = std::filesystem;
using testing::Exchange;
using testing::get;

std::string findNginx() {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/sbin"}) {
    std::string p = std::string(dir) + "/nginx";
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = rest.find(':', pos);
    std::string p = rest.substr(pos, end - pos) + "/nginx";
    if (::access(p.c_str(), X_OK) == 0) return p;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return {};
}

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

class Nginx : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string nginx = findNginx();
    if (nginx.empty())
      GTEST_SKIP() << "nginx is not installed (Debian package nginx-light); cross-check skipped";
    std::string pattern = (fs::temp_directory_path() / "lw-nginx-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    dir_ = pattern;
    fs::create_directories(dir_ + "/www/sub");
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
      port_ = freePort();
      std::ofstream(dir_ + "/nginx.conf")
          << "daemon off; master_process off; worker_processes 1;\n"
          << "pid " << dir_ << "/nginx.pid; error_log " << dir_ << "/error.log;\n"
          << "events { worker_connections 64; }\n"
          << "http { access_log off; default_type application/octet-stream;\n"
          << " client_body_temp_path " << dir_ << "/tmp1; proxy_temp_path " << dir_
          << "/tmp2; fastcgi_temp_path " << dir_ << "/tmp3; uwsgi_temp_path " << dir_
          << "/tmp4; scgi_temp_path " << dir_ << "/tmp5;\n"
          << " keepalive_requests 1000;\n"
          << " server { listen 127.0.0.1:" << port_ << "; root " << dir_ << "/www; } }\n";
      pid_t pid = ::fork();
      if (pid == 0) {
        ::execl(nginx.c_str(), "nginx", "-p", dir_.c_str(), "-c", (dir_ + "/nginx.conf").c_str(), nullptr);
        ::_exit(127);
      }
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < deadline) {
        if (accepts(port_)) {
          pid_ = pid;
          break;
        }
        int status;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;  // lost the port race; try another
        std::this_thread::yield();
      }
      if (pid_ <= 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    ASSERT_GT(pid_, 0) << "nginx did not start";
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/www/" + name, std::ios::binary) << bytes;
  }
  std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST_F(Nginx, ServesFilesByteForByteOverOneConnection) {
  std::string big(5 * 1024 * 1024 + 3, '\0');
  unsigned seed = 12345;
  for (auto& c : big) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  const std::pair<std::string, std::string> files[] = {
      {"/empty.txt", ""}, {"/small.txt", "hello nginx\n"}, {"/sub/big.bin", big}};
  for (const auto& [path, bytes] : files) write(path.substr(1), bytes);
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
      EXPECT_TRUE(x.body == bytes);
      EXPECT_EQ(x.stream->responseHeader()->headerField("Content-Length"), std::to_string(bytes.size()));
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

}  // namespace
}  // namespace net
