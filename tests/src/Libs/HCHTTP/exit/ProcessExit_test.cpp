// The process ends promptly once main returns, whatever work it leaves behind, and nothing of that
// work reaches what the exit took down (the sanitizers would report it). Each case runs
// hchttp_exit_child (exit_child.cpp) with a deadline.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/peer_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the program may take from its start to the end of main (a sanitised start is slow), and from
// there to its end.
constexpr auto kUntilMainReturns = std::chrono::seconds(60);
constexpr auto kAfterMainReturns = std::chrono::seconds(1);
constexpr std::string_view kMainReturns = "main returns\n";

struct Ending {
  bool mainReturned = false;
  bool ended = false;  // within kAfterMainReturns of main's return
  int status = -1;
  std::string output;  // standard output and error
};

// Reads fd into `out` until its end or the deadline; false at the deadline.
bool readUntil(int fd, std::string& out, Clock::time_point deadline, bool untilMainReturns) {
  for (;;) {
    if (untilMainReturns && out.find(kMainReturns) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !untilMainReturns;  // the end: every copy of the pipe closed with the process
    out.append(buffer, static_cast<size_t>(n));
  }
}

// The child's environment: the test's, where ThreadSanitizer's own pause at exit (a second by default,
// to catch races of the exit) is left out; the program's exit is what is timed.
std::vector<std::string> childEnvironment() {
  std::vector<std::string> env;
  std::string tsan = "TSAN_OPTIONS=atexit_sleep_ms=0";
  for (char** v = environ; *v; ++v) {
    const std::string entry = *v;
    if (entry.rfind("TSAN_OPTIONS=", 0) == 0) {
      tsan = entry + " atexit_sleep_ms=0";
    } else {
      env.push_back(entry);
    }
  }
  env.push_back(tsan);
  return env;
}

Ending runToTheEnd(const char* scenario) {
  Ending e;
  std::vector<std::string> env = childEnvironment();
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return e;
  const pid_t pid = testsupport::forkPeer();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::execle(LW_EXIT_CHILD, LW_EXIT_CHILD, scenario, static_cast<char*>(nullptr), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  e.mainReturned = readUntil(fds[0], e.output, Clock::now() + kUntilMainReturns, true);
  if (e.mainReturned) e.ended = readUntil(fds[0], e.output, Clock::now() + kAfterMainReturns, false);
  if (!e.ended) ::kill(pid, SIGKILL);
  ::waitpid(pid, &e.status, 0);
  ::close(fds[0]);
  return e;
}

void expectPromptCleanEnd(const Ending& e) {
  ASSERT_TRUE(e.mainReturned) << e.output;
  EXPECT_TRUE(e.ended) << "still running " << kAfterMainReturns.count() << " s after main returned\n"
                       << e.output;
  EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << "status " << e.status << "\n" << e.output;
  EXPECT_EQ(e.output, kMainReturns);  // no sanitizer report, no task's complaint
}

// A background task hands a decoded image to the main thread synchronously when main has returned:
// the hand-over is dropped, the task ends, and the instances go after it.
TEST(ProcessExitTest, AnImageHandedToTheMainThreadAtTheEndDoesNotHoldTheExit) {
  expectPromptCleanEnd(runToTheEnd("image"));
}

// A request waits for a look-up that its name server never answers: the exit abandons the look-up.
TEST(ProcessExitTest, ANameLookUpHeldByItsServerDoesNotHoldTheExit) {
  expectPromptCleanEnd(runToTheEnd("dns"));
}

}  // namespace
