#include "platform/net/pac.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <semaphore>

#include "platform/base/files.h"
#include "platform/base/strings.h"

extern char** environ;

namespace net {
namespace {

base::ErrorPtr pacError(PACError code, const std::string& description) {
  return base::Error::make(kPACErrorDomain, code, description);
}

std::string helperPath() {
  if (const char* env = std::getenv("LW_PAC_HELPER")) return env;
#ifdef LW_PAC_HELPER_PATH
  return LW_PAC_HELPER_PATH;
#else
  return "lw_pac_eval";
#endif
}

// A private temporary file holding the script; removed with the object.
struct ScriptFile {
  std::string path;
  ~ScriptFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// A started helper and the read end of its output: however the evaluation ends (an answer, or an
// exception on the way), the pipe is closed and the helper killed if still running and reaped.
struct RunningHelper {
  pid_t pid = -1;
  int output = -1;
  // Closes the pipe and reaps the helper, killing it first when `kill` is set; its wait status.
  int end(bool kill) {
    if (output >= 0) ::close(output);
    output = -1;
    if (kill) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return status;
  }
  ~RunningHelper() {
    if (pid > 0) end(true);
  }
};

// `seconds` from now on the steady clock (a budget past a year is taken as a year, so the clock's
// range holds it; none, a negative one or NaN is now).
std::chrono::steady_clock::time_point deadlineIn(double seconds) {
  const double budget = seconds > 0 ? std::min(seconds, 365 * 86400.0) : 0.0;
  return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(budget));
}

// Helpers running at once, in the whole process. Each may grow to 64 MB plus 64 times its script, and
// every request in flight evaluates a script: without a bound, a page's requests would multiply that.
constexpr std::ptrdiff_t kMaxRunningHelpers = 2;
using HelperSlots = std::counting_semaphore<kMaxRunningHelpers>;

HelperSlots& helperSlots() {
  static HelperSlots& slots = *new HelperSlots(kMaxRunningHelpers);
  return slots;
}

// A slot taken from helperSlots(), given back when the evaluation ends, whichever way (after its
// helper was reaped).
class HelperSlot {
 public:
  // Waits for a slot until the deadline; false when none came free by then.
  bool acquire(std::chrono::steady_clock::time_point deadline) {
    held_ = helperSlots().try_acquire_until(deadline);
    return held_;
  }
  ~HelperSlot() {
    if (held_) helperSlots().release();
  }

 private:
  bool held_ = false;
};

}  // namespace

base::ErrorOr<std::vector<ProxyEntry>> parsePACAnswer(std::string_view answer) {
  if (answer.size() > kMaxPACAnswerSize) return pacError(kPACTooLarge, "The proxy list is too long.");
  std::vector<ProxyEntry> out;
  for (const auto& raw : base::componentsSeparatedByString(answer, ";")) {
    std::string item = base::trim(raw);
    if (item.empty()) continue;
    auto space = item.find_first_of(" \t");
    std::string kind = base::uppercaseString(item.substr(0, space));
    if (kind == "DIRECT" && space == std::string::npos) {
      out.push_back(ProxyEntry{});
      continue;
    }
    std::string type;
    if (kind == "PROXY" || kind == "HTTP" || kind == "HTTPS") type = kProxyTypeHTTP;
    if (kind == "SOCKS" || kind == "SOCKS4" || kind == "SOCKS5") type = kProxyTypeSOCKS;
    if (type.empty() || space == std::string::npos)
      return pacError(kPACBadAnswer, "Not a proxy list: " + item);
    std::string where = base::trim(item.substr(space));
    auto colon = where.rfind(':');
    if (colon == std::string::npos || colon == 0) return pacError(kPACBadAnswer, "No port in: " + item);
    std::string host = where.substr(0, colon), portText = where.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    char* end = nullptr;
    long port = std::strtol(portText.c_str(), &end, 10);
    if (portText.empty() || *end || port <= 0 || port > 65535 ||
        host.find_first_of(" \t/@") != std::string::npos)
      return pacError(kPACBadAnswer, "Bad proxy in: " + item);
    out.push_back(ProxyEntry{type, host, static_cast<int>(port), {}});
  }
  if (out.empty()) return pacError(kPACBadAnswer, "The proxy list is empty.");
  return out;
}

base::ErrorOr<std::vector<ProxyEntry>> proxiesForAutoConfigurationScript(std::string_view script,
                                                                         const base::URL& url,
                                                                         double budgetSeconds) {
  if (script.size() > kMaxPACScriptSize) return pacError(kPACTooLarge, "The script is too large.");
  // An evaluation waits for a helper slot within its budget, then its script runs within the whole
  // budget: a burst of evaluations of an ordinary script waits its turn, none is cut short by the
  // ones before it.
  // Declared before the script file and the helper, so the slot is given back after both are gone.
  HelperSlot slot;
  if (!slot.acquire(deadlineIn(budgetSeconds)))
    return pacError(kPACScriptTimedOut, "The script ran out of time.");
  const auto deadline = deadlineIn(budgetSeconds);
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  ScriptFile file;
  // Everything the helper needs is made before its files and pipe: what runs out of memory here
  // leaves none of them open.
  std::string pattern = (ec ? std::string("/tmp") : dir.string()) + "/lw-pac-XXXXXX";
  std::string helper = helperPath(), target = url.absoluteString(), host = url.host();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // not inherited by a helper another thread starts
  if (fd < 0) return pacError(kPACHelperUnavailable, "The script cannot be written.");
  file.path = std::move(pattern);
  bool written = base::files::writeAll(fd, script);
  if (::close(fd) != 0 || !written) return pacError(kPACHelperUnavailable, "The script cannot be written.");

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return pacError(kPACHelperUnavailable, "No pipe for the helper.");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  char* argv[] = {helper.data(), file.path.data(), target.data(), host.data(), nullptr};
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return pacError(kPACHelperUnavailable, "The PAC helper cannot be started.");
  }
  RunningHelper running{pid, out[0]};

  std::string answer;
  bool timedOut = false, tooLarge = false;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
    if (answer.size() > kMaxPACAnswerSize) {
      tooLarge = true;
      break;
    }
  }
  const int status = running.end(timedOut || tooLarge);
  if (timedOut) return pacError(kPACScriptTimedOut, "The script ran out of time.");
  if (tooLarge) return pacError(kPACTooLarge, "The proxy list is too long.");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return pacError(kPACScriptFailed, "The script failed.");
  return parsePACAnswer(answer);
}

}  // namespace net
