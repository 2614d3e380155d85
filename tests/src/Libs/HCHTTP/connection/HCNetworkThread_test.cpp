#include "src/Libs/HCHTTP/connection/HCNetworkThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>

#include "platform/base/shared_instance.h"

namespace {

// What the exit has done so far, as the network thread's turn sees it.
struct ExitSteps {
  std::mutex mutex;
  std::condition_variable changed;
  bool exiting = false;  // the exit's first step ran
  bool dropped = false;  // a shared instance went
  void mark(bool ExitSteps::*step) {
    std::lock_guard lock(mutex);
    this->*step = true;
    changed.notify_all();
  }
  bool waitFor(bool ExitSteps::*step, std::chrono::seconds deadline) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, deadline, [&] { return this->*step; });
  }
};
ExitSteps& steps() {
  static auto& s = *new ExitSteps;
  return s;
}

struct Watched {
  ~Watched() { steps().mark(&ExitSteps::dropped); }
};
constinit base::SharedInstance<Watched> gWatched;

// The process exits while the network thread is in a turn (a connection opening, which reads the
// settings): the turn ends before any shared instance goes, so what it reads is still there. The
// turn waits a while for an instance to go, which only an exit that did not wait for it lets happen.
TEST(HCNetworkThreadDeathTest, AnExitEndsTheThreadsTurnBeforeAnyInstanceGoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::mutex& lock = *new std::mutex;
        static HCNetworkThread& thread = *new HCNetworkThread(lock);
        auto loop = thread.runLoop();
        gWatched.get();
        // Registered after the thread's own: runs before it.
        base::endAtExit([] { steps().mark(&ExitSteps::exiting); });
        std::promise<void> inTurn;
        loop->perform([&inTurn] {
          inTurn.set_value();
          if (!steps().waitFor(&ExitSteps::exiting, std::chrono::seconds(60))) return;
          const bool dropped = steps().waitFor(&ExitSteps::dropped, std::chrono::seconds(1));
          std::fprintf(stderr, dropped ? "an instance went during the turn\n" : "the turn ended first\n");
        });
        if (inTurn.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) std::exit(1);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "the turn ended first");
}

}  // namespace
