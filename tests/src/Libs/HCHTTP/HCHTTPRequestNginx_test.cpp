// Cross-check of HCHTTPRequest against a real server: nginx from Debian serving files from a
// temporary folder, with gzip on for text. Skipped when nginx is not installed.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/runloop.h"
#include "src/Libs/HCHTTP/HCHTTPRequest.h"

namespace {

namespace fs = std::filesystem;

// Returns the first executable nginx found in a fixed list of system folders, or an empty string
// when none is; SetUp skips the test on empty.
std::string findNginx() {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/sbin"}) {
    std::string p = std::string(dir) + "/nginx";
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

// Binds a loopback socket to port 0 so the kernel picks a free port, reads that port back and
// closes the socket. Another process can take the port before nginx binds it, so SetUp retries
// with a new port.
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

// Serves as the readiness probe: true once a TCP connect to the loopback port succeeds, meaning
// nginx is listening.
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

// Pumps the main run loop in 10 ms slices until done() is true; returns false if the deadline (30
// s by default) passes first.
bool runMainUntil(const std::function<bool()>& done, double seconds = 30) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    base::RunLoop::main()->runUntil(base::now() + 0.01);
  }
  return true;
}

// Fills the string with bytes from a fixed-seed linear congruential step, so equal sizes always
// give equal bytes and the expected body can be rebuilt for comparison.
std::string patterned(size_t size) {
  std::string s(size, '\0');
  unsigned seed = 12345;
  for (auto& c : s) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  return s;
}

class NginxRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string nginx = findNginx();
    if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (Debian package nginx-light); cross-check skipped";
    std::string pattern = (fs::temp_directory_path() / "hc-nginx-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    dir_ = pattern;
    fs::create_directories(dir_ + "/www");
    // Each attempt picks a new port and rewrites the config; the loop stops once pid_ holds a
    // started server or after five tries.
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
      port_ = freePort();
      // The config keeps nginx in the foreground as a single process, so the forked pid is nginx
      // itself for kill and waitpid. Every path sits under dir_, and gzip_min_length 1 compresses
      // any text/plain body.
      std::ofstream(dir_ + "/nginx.conf")
          << "daemon off; master_process off; worker_processes 1;\n"
          << "pid " << dir_ << "/nginx.pid; error_log " << dir_ << "/error.log;\n"
          << "events { worker_connections 64; }\n"
          << "http { access_log off; default_type application/octet-stream;\n"
          << " types { text/plain txt; }\n"
          << " gzip on; gzip_min_length 1; gzip_types text/plain;\n"
          << " client_body_temp_path " << dir_ << "/tmp1; proxy_temp_path " << dir_
          << "/tmp2; fastcgi_temp_path " << dir_ << "/tmp3; uwsgi_temp_path " << dir_
          << "/tmp4; scgi_temp_path " << dir_ << "/tmp5;\n"
          << " keepalive_requests 1000;\n"
          << " server { listen 127.0.0.1:" << port_ << "; root " << dir_ << "/www; } }\n";
      // The child replaces itself with nginx using dir_ as prefix; if execl returns, _exit(127)
      // stops the child from running the test's own code.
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
        // A child that has already exited most likely could not bind the port, so the next attempt
        // uses another port.
        if (::waitpid(pid, &status, WNOHANG) == pid) break;  // lost the port race; try another
        std::this_thread::yield();
      }
      // A child that is still running but never accepted within 10 s is killed and reaped before
      // the next attempt.
      if (pid_ <= 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    ASSERT_GT(pid_, 0) << "nginx did not start";
  }
  // Also runs after a skip or a failed start, hence the checks on pid_ and dir_.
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

  // Runs a request to its end; true when it finished without error.
  static bool run(const std::shared_ptr<HCHTTPRequest>& r) {
    bool done = false, failed = false;
    // The failed block sets both flags, so the wait ends and run() returns false; a time-out
    // returns false as well.
    r->setCompletionBlock([&] { done = true; });
    r->setFailedBlock([&] { done = failed = true; });
    r->startAsynchronous();
    return runMainUntil([&] { return done; }) && !failed;
  }

  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Fetches three files twice over one server. Each body must match byte for byte, only the text
// file arrives gzip-compressed, and all six requests must report the same connection id.
TEST_F(NginxRequest, FilesAndGzipTextOverOneKeptConnection) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a text nginx compresses\n";
  const std::string big = patterned(3 * 1024 * 1024 + 7);
  struct File {
    const char* path;
    std::string bytes;
    bool compressed;
  } files[] = {{"/empty.bin", "", false}, {"/text.txt", text, true}, {"/big.bin", big, false}};
  // f.path + 1 drops the leading slash, so "/text.txt" is written as www/text.txt.
  for (const auto& f : files) write(f.path + 1, f.bytes);

  // Empty until the first request; every later request is compared with the one before it.
  std::optional<long> connection;
  for (int round = 0; round < 2; ++round) {
    for (const auto& f : files) {
      SCOPED_TRACE(f.path);
      auto r = HCHTTPRequest::requestWithURL(base::URL::parse(url(f.path)));
      ASSERT_TRUE(run(r)) << (r->error() ? r->error()->localizedDescription() : "time-out");
      EXPECT_EQ(r->responseStatusCode(), 200);
      EXPECT_EQ(r->isResponseCompressed(), f.compressed);
      auto data = r->responseData();
      ASSERT_TRUE(data);
      EXPECT_EQ(data->size(), f.bytes.size());
      EXPECT_TRUE(*data == f.bytes);
      if (f.compressed) {
        // The raw body is the compressed one, so it must be shorter than the decoded text.
        EXPECT_LT(r->rawResponseData().size(), f.bytes.size());
      }
      ASSERT_TRUE(r->connectionID());
      if (connection) {
        EXPECT_EQ(r->connectionID(), connection);  // nginx keeps the connection alive
      }
      connection = r->connectionID();
    }
  }
}

// The partial file holds the first 700001 bytes, so the request must send "Range: bytes=700001-"
// and get a 206 whose length is 2097163 − 700001 = 1397162. The completed file must equal the
// whole body, and the partial file must be gone.
TEST_F(NginxRequest, DownloadResumesWithARangeRequest) {
  const std::string big = patterned(2 * 1024 * 1024 + 11);
  write("file.bin", big);
  const size_t kHave = 700001;
  fs::path partial = fs::path(dir_) / "file.part";
  fs::path destination = fs::path(dir_) / "file.bin";
  std::ofstream(partial, std::ios::binary) << big.substr(0, kHave);

  auto r = HCHTTPRequest::requestWithURL(base::URL::parse(url("/file.bin")));
  r->setDownloadDestinationPath(destination.string());
  r->setTemporaryFileDownloadPath(partial.string());
  r->setAllowResumeForFileDownloads(true);
  ASSERT_TRUE(run(r)) << (r->error() ? r->error()->localizedDescription() : "time-out");
  EXPECT_EQ(r->responseStatusCode(), 206);
  EXPECT_EQ(r->requestHeaders().get("Range"), "bytes=" + std::to_string(kHave) + "-");
  EXPECT_EQ(r->contentLength(), big.size() - kHave);
  std::ifstream in(destination, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str().size(), big.size());
  EXPECT_TRUE(got.str() == big);
  EXPECT_FALSE(fs::exists(partial));
}

}  // namespace
