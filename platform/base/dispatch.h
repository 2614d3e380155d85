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
//                       task that blocks never holds up others. The pool keeps one idle worker at hand
//                       (a worker that takes the last idle place starts the next one); others that stay
//                       idle for a few seconds exit.
// SerialQueue           runs its tasks on background workers one at a time, in FIFO order.
//
// A task that throws is caught and logged to stderr. Nothing runs a task twice or drops one (but for
// dispatchMainSync at exit, above). A call that cannot accept its task (out of memory, or the pool's
// very first worker cannot start) throws and leaves the task out and the queue as it was. Once a call
// returned, handing the task on allocates nothing and cannot fail: the task runs on a worker (a
// serial queue's in its turn), never on the thread that queued it. When no new thread can start, it
// waits for a worker of the pool, as it would for a busy pool; while no worker is free for it, the pool
// tries again to start one at growing intervals (up to a third of a second apart).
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
// Called by the background workers' pool, on the thread that is about to start one of the pool's
// threads (a worker, or the keeper that starts workers again after one could not start); a hook that
// throws stands for a thread that cannot start (out of threads or of memory). Null (the default) for
// none.
using PostHook = void (*)();
void setPostHookForTesting(PostHook hook);

// Work handed to the background workers' pool without allocating: the node is made where a failure
// can still be reported, then linked into the pool's list. run() is called once, on a worker; it
// must not throw, and it owns the node from then on (a one-off node deletes itself).
class PooledTask {
 public:
  virtual void run() noexcept = 0;

 protected:
  PooledTask() = default;
  ~PooledTask() = default;
  PooledTask(const PooledTask&) = delete;
  PooledTask& operator=(const PooledTask&) = delete;

 private:
  friend class PooledTaskList;
  PooledTask* next_ = nullptr;
};

// A FIFO list of pooled tasks, linked through the tasks themselves. Not thread-safe.
class PooledTaskList {
 public:
  bool empty() const { return head_ == nullptr; }
  void pushBack(PooledTask* task) noexcept;
  PooledTask* popFront() noexcept;  // null when empty

 private:
  PooledTask* head_ = nullptr;
  PooledTask* tail_ = nullptr;
};

// Starts the pool's first worker, if it has none yet. Throws when that worker cannot start: call it
// before accepting work that will be posted.
void startPool();
// Hands `task` to a worker. Allocates nothing and never throws once startPool() returned.
void postPooled(PooledTask* task) noexcept;
}  // namespace detail

}  // namespace base
