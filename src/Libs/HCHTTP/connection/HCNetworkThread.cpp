#include "src/Libs/HCHTTP/connection/HCNetworkThread.h"

#include <future>

#include "platform/base/thread.h"
#include "src/Libs/HCHTTP/connection/HCMainHandOver.h"

namespace {
// How long the network thread keeps watching for the next job before it sleeps: a caller that
// starts its next request from the last one's completion block hands it over within this time,
// and a sleeping thread costs a wake-up on each hand-over. While hand-overs come later than this (a
// busy machine, an app whose requests are far apart) the loop backs off and sleeps at once.
constexpr double kNetworkSpinSeconds = 50e-6;
// The same on the main loop, for the other hand-over: a reply that reaches the main thread within
// this time of its last turn costs it no wake-up (about one round trip on loopback; a main loop
// watching descriptors never spins, and one whose spins go unanswered backs off, as above).
constexpr double kMainSpinSeconds = 200e-6;
}  // namespace

std::shared_ptr<base::RunLoop> HCNetworkThread::runLoop() {
  std::lock_guard lock(lock_);
  if (loop_) return loop_;
  std::promise<std::shared_ptr<base::RunLoop>> ready;
  auto loopFuture = ready.get_future();
  base::Thread::detachNew(
      [&ready] {
        hchttp::detail::markNetworkThread();
        auto loop = base::RunLoop::current();
        // A source that never fires keeps the loop from running dry; requests stop the loop when they
        // finish, and it starts again at once.
        auto port = std::make_shared<base::Port>();
        loop->addPort(port, base::kDefaultRunLoopMode);
        loop->setSpinBeforeSleep(kNetworkSpinSeconds);
        ready.set_value(loop);
        for (;;) loop->run();
      },
      "HCHTTPRequest");
  loop_ = loopFuture.get();
  base::RunLoop::main()->setSpinBeforeSleep(kMainSpinSeconds);
  return loop_;
}
