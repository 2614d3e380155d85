#include "tests/support/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/base/files.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/peer_process.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

}  // namespace

std::string NginxServer::findBinary() {
  return findProgram("nginx");
}

bool NginxServer::start(const std::string& binary, std::string_view prefix, std::string_view httpConfig,
                        std::string_view serverConfig) {
  if (!serverConfig.empty()) serverConfig_ = serverConfig;
  auto folder = base::files::makeTemporaryDirectory(prefix);
  if (!folder) return false;
  dir_ = folder.releaseValue();
  fs::create_directories(dir_ + "/www");
  for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
    port_ = freeLoopbackPort();
    std::ofstream(dir_ + "/nginx.conf")
        << "daemon off; master_process off; worker_processes 1;\n"
        << "pid " << dir_ << "/nginx.pid; error_log " << dir_ << "/error.log;\n"
        << "events { worker_connections 64; }\n"
        << "http { access_log off; default_type application/octet-stream;\n"
        << httpConfig << " client_body_temp_path " << dir_ << "/tmp1; proxy_temp_path " << dir_
        << "/tmp2; fastcgi_temp_path " << dir_ << "/tmp3; uwsgi_temp_path " << dir_
        << "/tmp4; scgi_temp_path " << dir_ << "/tmp5;\n"
        << " keepalive_requests 1000;\n"
        << " server { listen 127.0.0.1:" << port_ << (tls_ ? " ssl" : "") << "; root " << dir_ << "/www;\n"
        << serverConfig_ << " } }\n";
    pid_t pid = forkPeer();
    if (pid == 0) {
      ::execl(binary.c_str(), "nginx", "-p", dir_.c_str(), "-c", (dir_ + "/nginx.conf").c_str(), nullptr);
      ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (loopbackAccepts(port_)) {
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
  return pid_ > 0;
}

bool NginxServer::startTLS(const std::string& binary, std::string_view prefix,
                           std::string_view serverConfig) {
  tls_ = true;
  serverConfig_ = std::string(serverConfig);
  return start(binary, prefix);
}

void NginxServer::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (!dir_.empty()) {
    fs::remove_all(dir_);
    dir_.clear();
  }
}

void NginxServer::write(const std::string& name, const std::string& bytes) const {
  fs::path file = fs::path(dir_) / "www" / name;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string NginxServer::url(const std::string& path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

}  // namespace testsupport
