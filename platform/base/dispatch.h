#pragma once

// Running work on the main thread, on background workers, and on serial queues.
//
// dispatchMain(fn)      queues fn on the main run loop in the common modes; it runs on the main thread
//                       when that loop runs, in the order queued.
// dispatchMainSync(fn)  runs fn on the main thread and waits for it; on the main thread itself it runs
//                       fn inline. From another thread it blocks until the main loop runs it. Once the
//                       process exits (the main loop runs nothing more) it returns at once: fn is
//                       dropped unless the main loop had started it.
// dispatchGlobal(fn)    runs fn on a background worker, concurrently with other work. The workers are an
//                       elastic pool: an idle worker takes the task, otherwise a new worker starts, so a
//                       task that blocks never holds up others; workers idle for a few seconds exit.
// SerialQueue           runs its tasks on background workers one at a time, in FIFO order.
//
// A task that throws is caught and logged to stderr. Nothing runs a task twice or drops one (but for
// dispatchMainSync at exit, above). A call that cannot queue its task (out of memory) throws, leaves
// the task out and the queue as it was: later tasks run. A serial queue's tasks that others queued
// meanwhile were accepted: when no worker can take them either, that caller runs them before it
// throws, so none waits for a task queued after it.
//
// Singletons: a function-local `static T& instance = *new T;` is initialised once, thread-safely, and
// never destroyed (so it cannot be used after destruction during exit). An instance that tests drop
// or replace lives in a base::SharedInstance (shared_instance.h). For other one-time work use
// std::call_once.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace base {

void dispatchMain(std::function<void()> fn);
void dispatchMainSync(const std::function<void()>& fn);
void dispatchGlobal(std::function<void()> fn);

class SerialQueue {
 public:
  explicit SerialQueue(std::string name = {});
  // Queued tasks still run after the queue object is gone.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& name() const;
  // Queues fn behind everything queued before.
  void async(std::function<void()> fn);
  // Queues fn and waits until it has run. Called from a task of this same queue, runs fn inline
  // (waiting would never end).
  void sync(const std::function<void()>& fn);
  // True when called from a task of this queue.
  bool isCurrent() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

namespace detail {
// At exit, before the process's shared instances go (shared_instance.cpp): waits until no task given to
// dispatchGlobal (a serial queue's included) is queued or running, the exiting thread's own aside, or
// until a deadline passed (then false: a task still runs).
bool waitForGlobalTasksAtExit();
// At exit, first of all: the main thread runs no block any more, so every dispatchMainSync waiting for
// one that has not started returns, and later ones return at once.
void endMainHandOversAtExit();
// Called by the background workers' pool before it takes a task (dispatchGlobal, a serial queue's
// drain); a hook that throws stands for a pool that cannot take it. Null (the default) for none.
using PostHook = void (*)();
void setPostHookForTesting(PostHook hook);
}  // namespace detail

}  // namespace base
