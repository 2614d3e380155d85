// The hand-over to the main thread: blocks queued during a request's turn wake the main loop once, at
// the end of the turn (on the network thread, at the end of its loop's pass).

#include "src/Libs/HCHTTP/connection/HCMainHandOver.h"

#include <new>
#include <string>

#include "platform/base/dispatch.h"
#include "platform/base/runloop.h"

namespace hchttp::detail {

namespace {
thread_local int tMainWakeBatchDepth = 0;
thread_local bool tMainWakeOwed = false;
thread_local int tAnswerWhereStartedDepth = 0;
// On the network thread: whether a pass-end wake-up of the main loop is queued on its own loop.
thread_local bool tOnNetworkThread = false;
thread_local bool tMainWakeQueued = false;

void wakeMainIfOwed() {
  tMainWakeQueued = false;
  if (!tMainWakeOwed) return;
  tMainWakeOwed = false;
  base::RunLoop::main()->wakeUp();
}
}  // namespace

void markNetworkThread() {
  tOnNetworkThread = true;
}

void onMain(std::function<void()> fn) {
  if (tAnswerWhereStartedDepth > 0 && base::RunLoop::isMainThread()) {
    base::dispatchMain(std::move(fn));
  } else if (base::RunLoop::isMainThread()) {
    fn();
  } else if (tMainWakeBatchDepth > 0) {
    base::RunLoop::main()->performWithoutWakeUp(std::move(fn), base::kCommonModes);
    tMainWakeOwed = true;
  } else {
    base::dispatchMain(std::move(fn));
  }
}

MainWakeBatch::MainWakeBatch() {
  ++tMainWakeBatchDepth;
}

MainWakeBatch::~MainWakeBatch() {
  if (--tMainWakeBatchDepth > 0 || !tMainWakeOwed) return;
  if (tOnNetworkThread) {
    // The network thread wakes the main loop once per pass of its own loop, from a block that runs
    // first thing in the next pass: replies that end in the same pass (several streams ready at
    // once) share one wake-up. Only in the modes that block runs in; any other wakes it now, and
    // so does a turn left without the memory to queue that block.
    try {
      auto loop = base::RunLoop::current();
      const std::string mode = loop->currentMode();
      if (mode == base::kDefaultRunLoopMode || mode == HCHTTPRequestRunLoopMode) {
        if (!tMainWakeQueued) {
          loop->perform({base::kDefaultRunLoopMode, HCHTTPRequestRunLoopMode}, wakeMainIfOwed);
          tMainWakeQueued = true;
        }
        return;
      }
    } catch (const std::bad_alloc&) {
    }
  }
  tMainWakeOwed = false;
  base::RunLoop::main()->wakeUp();
}

AnswerWhereStarted::AnswerWhereStarted() {
  ++tAnswerWhereStartedDepth;
}

AnswerWhereStarted::~AnswerWhereStarted() {
  --tAnswerWhereStartedDepth;
}

bool insideRequestWork() {
  return tMainWakeBatchDepth > 0 || tAnswerWhereStartedDepth > 0;
}

}  // namespace hchttp::detail
