#pragma once
// HCNetworkThread: the one thread whose run loop carries every asynchronous request's read stream,
// status timer and stream events. It starts on first use and runs for the rest of the process: a
// source that never fires keeps its loop from running dry, and a loop a finishing request stopped runs
// again at once. The thread marks itself for the hand-over to the main thread (HCMainHandOver.h).
//
// Threads: any; runLoop() takes the lock it is given (the request layer's class lock).

#include <memory>
#include <mutex>

#include "platform/base/runloop.h"

class HCNetworkThread {
 public:
  explicit HCNetworkThread(std::mutex& lock) : lock_(lock) {}
  HCNetworkThread(const HCNetworkThread&) = delete;
  HCNetworkThread& operator=(const HCNetworkThread&) = delete;

  // The thread's run loop, starting the thread (and waiting for its loop) on first use.
  std::shared_ptr<base::RunLoop> runLoop();

 private:
  std::mutex& lock_;
  std::shared_ptr<base::RunLoop> loop_;  // under lock_
};
