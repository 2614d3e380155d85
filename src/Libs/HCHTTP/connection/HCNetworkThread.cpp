#include "src/Libs/HCHTTP/connection/HCNetworkThread.h"

#include <chrono>
#include <future>
#include <thread>

#include "platform/base/shared_instance.h"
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
// How long the exit waits for the network thread to finish the turn it is in.
constexpr auto kEndAtExitDeadline = std::chrono::seconds(10);

// Ends the network thread's work at exit: a block on its loop, run between two turns, parks the thread
// for good, so no stream, timer or hand-over runs there while the process's objects go. Nothing to
// wait for when the thread itself exits.
void parkAtExit(const std::shared_ptr<base::RunLoop>& loop, std::thread::id thread) {
  if (std::this_thread::get_id() == thread) return;
  auto parked = std::make_shared<std::promise<void>>();
  auto done = parked->get_future();
  loop->perform([parked] {
    parked->set_value();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  if (done.wait_for(kEndAtExitDeadline) != std::future_status::ready) base::detail::keepInstancesAtExit();
}
}  // namespace

std::shared_ptr<base::RunLoop> HCNetworkThread::runLoop() {
  std::lock_guard lock(lock_);
  if (loop_) return loop_;
  std::promise<std::shared_ptr<base::RunLoop>> ready;
  std::promise<std::thread::id> id;
  auto loopFuture = ready.get_future();
  auto idFuture = id.get_future();
  base::Thread::detachNew(
      [&ready, &id] {
        hchttp::detail::markNetworkThread();
        id.set_value(std::this_thread::get_id());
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
  base::endAtExit([loop = loop_, thread = idFuture.get()] { parkAtExit(loop, thread); });
  base::RunLoop::main()->setSpinBeforeSleep(kMainSpinSeconds);
  return loop_;
}
