#include "tests/support/swift_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/files.h"
#include "platform/base/string_printf.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/peer_process.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsNow() {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Starts `argv` with stdout and stderr going to `log`; -1 when it could not be started.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = forkPeer();
  if (pid == 0) {
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Waits until one of the processes ends or `ms` pass: the store's servers give no sign when they are
// ready, so their ports are checked between these waits.
void waitForAnEnd(const std::vector<pid_t>& pids, int ms) {
  std::vector<pollfd> fds;
  for (pid_t p : pids) {
    int fd = p > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, p, 0)) : -1;
    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  }
  ::poll(fds.data(), fds.size(), ms);
  for (const auto& f : fds) ::close(f.fd);
}

// Runs `argv` to its end within the deadline; its exit status (-1 on a time-out, then killed).
int runToEnd(const std::vector<std::string>& argv, const std::string& log, double deadline) {
  pid_t pid = spawn(argv, log);
  if (pid < 0) return -1;
  while (true) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (secondsNow() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    waitForAnEnd({pid}, 50);
  }
}

// Whether the proxy answers its health check with 200.
bool healthy(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const char request[] = "GET /healthcheck HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request - 1)) {
      char reply[64] = {};
      ssize_t n = ::recv(fd, reply, sizeof reply - 1, 0);
      ok = n > 12 && std::strncmp(reply + 8, " 200", 4) == 0;
    }
  }
  ::close(fd);
  return ok;
}

std::string userName() {
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
  return "root";
}

std::string python() {
  // The interpreter the Debian package installed the store's modules for.
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return !out.fail();
}

// How long a server waits for another to connect and to answer (half a second and a few seconds by
// default): on a loaded machine the servers, each one process, are often slower, and a request that
// runs out of time is refused with 503.
constexpr const char* kLoadedMachineTimeouts = "conn_timeout = 10\nnode_timeout = 20\n";

std::string serverConfig(const std::string& dir, const std::string& kind, int port) {
  return base::stringPrintf(
      "[DEFAULT]\nbind_ip = 127.0.0.1\nbind_port = %d\nworkers = 0\nuser = %s\nswift_dir = %s/etc\n"
      "devices = %s/srv\nmount_check = false\nlog_level = WARNING\n%s"
      "[pipeline:main]\npipeline = %s-server\n[app:%s-server]\nuse = egg:swift#%s\n"
      "[%s-replicator]\n[%s-updater]\n[%s-auditor]\n",
      port, userName().c_str(), dir.c_str(), dir.c_str(), kLoadedMachineTimeouts, kind.c_str(), kind.c_str(),
      kind.c_str(), kind.c_str(), kind.c_str(), kind.c_str());
}

std::string proxyConfig(const std::string& dir, int port, int memcachedPort) {
  std::ostringstream c;
  c << "[DEFAULT]\nbind_ip = 127.0.0.1\nbind_port = " << port << "\nworkers = 0\nuser = " << userName()
    << "\nswift_dir = " << dir << "/etc\nlog_level = WARNING\n"
    << kLoadedMachineTimeouts
    << "[pipeline:main]\npipeline = catch_errors gatekeeper healthcheck proxy-logging cache listing_formats"
       " s3api tempauth copy slo dlo proxy-logging proxy-server\n"
    << "[app:proxy-server]\nuse = egg:swift#proxy\nallow_account_management = true\n"
       "account_autocreate = true\n"
    << "[filter:tempauth]\nuse = egg:swift#tempauth\nuser_test_tester = testing .admin\n"
    << "[filter:s3api]\nuse = egg:swift#s3api\nstorage_domain = " << SwiftServer::kStorageDomain << "\n"
    << "[filter:cache]\nuse = egg:swift#memcache\nmemcache_servers = 127.0.0.1:" << memcachedPort << "\n";
  for (const char* f :
       {"catch_errors", "gatekeeper", "healthcheck", "listing_formats", "copy", "slo", "dlo"}) {
    c << "[filter:" << f << "]\nuse = egg:swift#" << f << "\n";
  }
  c << "[filter:proxy-logging]\nuse = egg:swift#proxy_logging\n";
  return c.str();
}

// The three one-replica rings in one interpreter run (one builder call each takes seconds).
std::string ringScript(const std::string& dir, int accountPort, int containerPort, int objectPort) {
  return base::stringPrintf(
      "from swift.common.ring import RingBuilder\n"
      "for name, port in (('account', %d), ('container', %d), ('object', %d)):\n"
      "    b = RingBuilder(6, 1, 1)\n"
      "    b.add_dev({'id': 0, 'region': 1, 'zone': 1, 'ip': '127.0.0.1', 'port': port,"
      " 'device': 'd1', 'weight': 100})\n"
      "    b.rebalance()\n"
      "    b.get_ring().save('%s/etc/%%s.ring.gz' %% name)\n",
      accountPort, containerPort, objectPort, dir.c_str());
}

}  // namespace

bool SwiftServer::start(std::string_view prefix, std::string* why, double timeoutSeconds) {
  stop();
  auto folder = base::files::makeTemporaryDirectory(prefix);
  if (!folder) {
    if (why) *why = "no temporary folder";
    return false;
  }
  dir_ = folder.releaseValue();
  double deadline = secondsNow() + timeoutSeconds;
  std::string reason;
  for (int attempt = 0; attempt < 3 && secondsNow() < deadline; ++attempt) {
    if (startOnce(&reason, deadline)) return true;
    stopProcesses();
  }
  if (why) *why = reason + "\n" + logs();
  return false;
}

bool SwiftServer::startOnce(std::string* why, double deadline) {
  std::error_code ec;
  fs::create_directories(dir_ + "/etc", ec);
  fs::create_directories(dir_ + "/srv/d1", ec);
  fs::create_directories(dir_ + "/log", ec);
  if (ec) {
    *why = "cannot make the store's folders: " + ec.message();
    return false;
  }
  int ports[5];
  for (int i = 0; i < 5; ++i) {
    // Five different ports (the system may hand one out again once it is closed).
    int tries = 0;
    do {
      ports[i] = freeLoopbackPort();
    } while (++tries < 100 && std::find(ports, ports + i, ports[i]) != ports + i);
    if (ports[i] == 0 || tries == 100) {
      *why = "no free loopback ports";
      return false;
    }
  }
  auto [proxy, account, container, object, memcached] = ports;
  proxyPort_ = proxy;

  if (!writeFile(dir_ + "/etc/proxy-server.conf", proxyConfig(dir_, proxy, memcached)) ||
      !writeFile(dir_ + "/etc/account-server.conf", serverConfig(dir_, "account", account)) ||
      !writeFile(dir_ + "/etc/container-server.conf", serverConfig(dir_, "container", container)) ||
      !writeFile(dir_ + "/etc/object-server.conf", serverConfig(dir_, "object", object))) {
    *why = "cannot write the store's configuration";
    return false;
  }
  int rc = runToEnd({python(), "-c", ringScript(dir_, account, container, object)}, dir_ + "/log/rings.log",
                    deadline);
  if (rc != 0) {
    *why = "building the rings failed (" + std::to_string(rc) + ")";
    return false;
  }

  pids_.push_back(spawn(
      {"/usr/bin/memcached", "-l", "127.0.0.1", "-p", std::to_string(memcached), "-U", "0", "-u", userName()},
      dir_ + "/log/memcached.log"));
  for (const char* kind : {"account", "container", "object", "proxy"}) {
    pids_.push_back(spawn(
        {python(), std::string("/usr/bin/swift-") + kind + "-server", dir_ + "/etc/" + kind + "-server.conf"},
        dir_ + "/log/" + kind + ".log"));
  }
  for (pid_t p : pids_) {
    if (p < 0) {
      *why = "cannot start a server process";
      return false;
    }
  }
  auto allUp = [&, proxy = proxy, account = account, container = container, object = object,
                memcached = memcached] {
    for (int p : {account, container, object, memcached}) {
      if (!loopbackAccepts(p)) return false;
    }
    return healthy(proxy);
  };
  while (secondsNow() < deadline) {
    for (pid_t& p : pids_) {
      int status = 0;
      if (::waitpid(p, &status, WNOHANG) == p) {
        p = -1;
        *why = "a server process ended while starting (a port taken by another process?)";
        return false;
      }
    }
    if (allUp()) return true;
    waitForAnEnd(pids_, 20);
  }
  *why = "the store did not answer within the deadline";
  return false;
}

void SwiftServer::stopProcesses() {
  for (pid_t p : pids_) {
    if (p > 0) ::kill(p, SIGTERM);
  }
  auto killAt = Clock::now() + std::chrono::seconds(5);
  for (pid_t p : pids_) {
    if (p <= 0) continue;
    while (::waitpid(p, nullptr, WNOHANG) == 0) {
      if (Clock::now() > killAt) {
        ::kill(p, SIGKILL);
        ::waitpid(p, nullptr, 0);
        break;
      }
      waitForAnEnd({p}, 50);
    }
  }
  pids_.clear();
}

void SwiftServer::stop() {
  stopProcesses();
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

std::string SwiftServer::logs() const {
  std::string out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_ + "/log", ec)) {
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > 4000) text = text.substr(text.size() - 4000);
    if (!text.empty()) out += "--- " + entry.path().filename().string() + "\n" + text + "\n";
  }
  return out;
}

std::string SwiftServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(proxyPort_) + std::string(path);
}

std::string SwiftServer::s3Host() const {
  return std::string(kStorageDomain) + ":" + std::to_string(proxyPort_);
}

}  // namespace testsupport
