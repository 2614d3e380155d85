#include "platform/base/dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/runloop.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/thread.h"

namespace base {
namespace {

// Whether this thread is running a task of the pool.
thread_local bool tInGlobalTask = false;

// How long the exit waits for the pool's tasks to end.
constexpr auto kWaitAtExitDeadline = std::chrono::seconds(10);

// How long the pool's keeper waits before it tries again to start a worker that could not start: the
// first time, and at most (the wait doubles after each failure in between).
constexpr auto kFirstRestartDelay = std::chrono::milliseconds(10);
constexpr auto kLastRestartDelay = std::chrono::milliseconds(320);

std::atomic<detail::PostHook> gPostHook{nullptr};

// A one-off task: runs its function once, then deletes itself.
class FunctionTask final : public detail::PooledTask {
 public:
  FunctionTask(std::function<void()> fn, const char* what) : fn_(std::move(fn)), what_(what) {}
  void run() noexcept override {
    detail::invokeGuarded(what_, fn_);
    delete this;
  }

 private:
  std::function<void()> fn_;
  const char* what_;
};

// Elastic worker pool behind dispatchGlobal. Never destroyed: workers may still be waiting on it while
// the process exits.
//
// A task handed to the pool is only linked into its list: nothing there allocates or fails. A worker
// for it was there before (the pool keeps one idle worker at hand: the one that takes the last idle
// place starts another, and the last idle one never exits), or the poster starts one. When no thread
// can start, the task waits for a worker of the pool, as it would for a busy pool: the next worker
// that takes a task tries again, and while tasks wait and no worker is idle, so does the pool's keeper
// (a thread made with the first worker that only starts workers), at growing intervals. The keeper
// waits on the pool, which is never destroyed, and nothing waits for it at exit.
class WorkerPool {
 public:
  // Starts the keeper and the first worker if there are none yet; throws when one cannot start.
  void start() {
    {
      std::lock_guard lock(mu_);
      if (started_) return;
    }
    std::call_once(keeperStarted_, [this] {
      if (auto hook = gPostHook.load(std::memory_order_acquire)) hook();
      std::thread([this] { keep(); }).detach();
    });
    startWorker();
    std::lock_guard lock(mu_);
    started_ = true;
  }

  void post(detail::PooledTask* task) noexcept {
    bool more;
    {
      std::lock_guard lock(mu_);
      tasks_.pushBack(task);
      ++queued_;
      more = idle_ < queued_;
    }
    cv_.notify_one();
    if (more) tryStartWorker();
  }

  // Waits until no task is queued or running (the calling thread's own aside); false when the deadline
  // passed first.
  bool waitUntilIdle(std::chrono::steady_clock::duration deadline) {
    const size_t own = tInGlobalTask ? 1 : 0;
    std::unique_lock lock(mu_);
    return ended_.wait_for(lock, deadline, [&] { return tasks_.empty() && running_ == own; });
  }

 private:
  // Starts a worker; throws when it cannot. The worker is counted idle once its thread exists: a
  // thread counted before that could make others leave a task without a worker when it then fails,
  // while one counted late only makes another start a spare.
  void startWorker() {
    if (auto hook = gPostHook.load(std::memory_order_acquire)) hook();
    std::thread([this] { work(); }).detach();
    std::lock_guard lock(mu_);
    ++idle_;
  }

  void tryStartWorker() noexcept {
    try {
      startWorker();
    } catch (...) {
      // The tasks wait for the workers there are; the next one to take a task tries again, and the
      // keeper does while no worker is idle for a waiting task.
      {
        std::lock_guard lock(mu_);
        owed_ = true;
      }
      keeperWake_.notify_one();
    }
  }

  // The keeper: after a worker could not start, starts one while tasks wait and no worker is idle,
  // waiting longer after each failure. A worker it starts takes over (it starts the next, and a start
  // of its that fails wakes the keeper again).
  void keep() {
    Thread::setCurrentName("base.pool-keeper");
    std::unique_lock lock(mu_);
    for (;;) {
      keeperWake_.wait(lock, [&] { return owed_; });
      owed_ = false;
      for (auto delay = kFirstRestartDelay; queued_ > 0 && idle_ <= 0;
           delay = std::min<std::chrono::milliseconds>(delay * 2, kLastRestartDelay)) {
        keeperWake_.wait_for(lock, delay);
        if (queued_ <= 0 || idle_ > 0) break;
        lock.unlock();
        bool started = true;
        try {
          startWorker();
        } catch (...) {
          started = false;
        }
        lock.lock();
        if (started) break;
      }
    }
  }

  void work() {
    Thread::setCurrentName("base.worker");
    std::unique_lock lock(mu_);
    for (;;) {
      if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return !tasks_.empty(); })) {
        if (idle_ > 1) {
          --idle_;
          return;
        }
        continue;  // the last idle worker stays at hand
      }
      detail::PooledTask* task = tasks_.popFront();
      --queued_;
      --idle_;
      ++running_;
      // The task may block on work posted after it: a worker for that is started before it runs.
      const bool another = idle_ <= queued_;
      lock.unlock();
      if (another) tryStartWorker();
      tInGlobalTask = true;
      task->run();
      tInGlobalTask = false;
      lock.lock();
      ++idle_;
      --running_;
      ended_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable ended_;       // a task ended
  std::condition_variable keeperWake_;  // a worker could not start
  detail::PooledTaskList tasks_;
  // Signed: a new worker may take a task before its starter counts it idle.
  std::ptrdiff_t queued_ = 0;
  std::ptrdiff_t idle_ = 0;  // workers waiting for a task, or just started
  size_t running_ = 0;
  bool started_ = false;
  bool owed_ = false;  // a worker could not start since the keeper last looked
  std::once_flag keeperStarted_;
};

WorkerPool& pool() {
  static WorkerPool& p = *new WorkerPool;
  return p;
}

// Hands fn to `post` wrapped so that it signals its end, and waits for that signal.
void runAndWait(const std::function<void(std::function<void()>)>& post, const char* what,
                const std::function<void()>& fn) {
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  post([&fn, done, what] {
    detail::invokeGuarded(what, fn);
    std::lock_guard lock(done->mu);
    done->done = true;
    done->cv.notify_all();
  });
  std::unique_lock lock(done->mu);
  done->cv.wait(lock, [&] { return done->done; });
}

// The hand-overs to the main thread that wait for their block, and whether the main thread still runs
// its loop. Never destroyed: workers may still hand over while the process exits.
struct MainHandOvers {
  std::mutex mu;
  std::condition_variable changed;  // a block ran, or the main thread went
  bool mainGone = false;
};

MainHandOvers& mainHandOvers() {
  static auto& h = *new MainHandOvers;
  return h;
}

}  // namespace

void dispatchMain(std::function<void()> fn) {
  RunLoop::main()->perform(std::move(fn), kCommonModes);
}

void dispatchMainSync(const std::function<void()>& fn) {
  if (RunLoop::isMainThread()) {
    detail::invokeGuarded("dispatched task", fn);
    return;
  }
  // A block the main loop has not started when the main thread goes is dropped (it refers to the
  // caller's frame, which is gone by then); one it started is waited for.
  struct Turn {
    bool started = false;
    bool done = false;
    bool dropped = false;
  };
  auto& h = mainHandOvers();
  auto turn = std::make_shared<Turn>();
  {
    std::lock_guard lock(h.mu);
    if (h.mainGone) return;
  }
  RunLoop::main()->perform(
      [&fn, turn] {
        auto& h = mainHandOvers();
        {
          std::lock_guard lock(h.mu);
          if (turn->dropped) return;
          turn->started = true;
        }
        detail::invokeGuarded("dispatched task", fn);
        std::lock_guard lock(h.mu);
        turn->done = true;
        h.changed.notify_all();
      },
      kCommonModes);
  std::unique_lock lock(h.mu);
  h.changed.wait(lock, [&] { return turn->done || (h.mainGone && !turn->started); });
  if (!turn->done) turn->dropped = true;
}

void detail::endMainHandOversAtExit() {
  auto& h = mainHandOvers();
  std::lock_guard lock(h.mu);
  h.mainGone = true;
  h.changed.notify_all();
}

void dispatchGlobal(std::function<void()> fn) {
  if (!fn) return;
  pool().start();
  detail::postPooled(new FunctionTask(std::move(fn), "dispatched task"));
}

void detail::PooledTaskList::pushBack(PooledTask* task) noexcept {
  task->next_ = nullptr;
  if (tail_) {
    tail_->next_ = task;
  } else {
    head_ = task;
  }
  tail_ = task;
}

detail::PooledTask* detail::PooledTaskList::popFront() noexcept {
  PooledTask* task = head_;
  if (!task) return nullptr;
  head_ = task->next_;
  if (!head_) tail_ = nullptr;
  task->next_ = nullptr;
  return task;
}

void detail::startPool() {
  pool().start();
}

void detail::postPooled(PooledTask* task) noexcept {
  pool().post(task);
}

void detail::setPostHookForTesting(PostHook hook) {
  gPostHook.store(hook, std::memory_order_release);
}

bool detail::waitForGlobalTasksAtExit() {
  return pool().waitUntilIdle(kWaitAtExitDeadline);
}

// ---- SerialQueue ----

namespace {
thread_local const void* tCurrentSerialQueue = nullptr;
thread_local uint64_t tCurrentSerialQueueId = 0;
}  // namespace

struct SerialQueue::Impl : std::enable_shared_from_this<Impl> {
  // The queue's one drain, made with the queue, so that handing the queue to a worker never allocates.
  struct Drain final : detail::PooledTask {
    Impl* impl = nullptr;
    void run() noexcept override { impl->drain(); }
  };

  Impl() { drainTask.impl = this; }

  // Never reused, so a sequence check cannot take a new queue for a gone one.
  const uint64_t id = nextId();
  std::string name;
  std::mutex mu;
  detail::PooledTaskList tasks;     // FunctionTask nodes, made by async()
  bool draining = false;            // the drain is handed to the pool or running
  std::shared_ptr<Impl> drainHold;  // the queue's state, held while draining
  Drain drainTask;

  void drain() noexcept {
    const void* outer = tCurrentSerialQueue;
    const uint64_t outerId = tCurrentSerialQueueId;
    tCurrentSerialQueue = this;
    tCurrentSerialQueueId = id;
    std::unique_lock lock(mu);
    while (detail::PooledTask* task = tasks.popFront()) {
      lock.unlock();
      task->run();
      lock.lock();
    }
    draining = false;
    auto keep = std::move(drainHold);
    lock.unlock();
    tCurrentSerialQueue = outer;
    tCurrentSerialQueueId = outerId;
    // `keep` goes last: the queue's state may go with it, this drain node included.
  }

  static uint64_t nextId() {
    static std::atomic<uint64_t> last{0};
    return ++last;
  }
};

uint64_t detail::currentSerialQueueId() {
  return tCurrentSerialQueueId;
}

SerialQueue::SerialQueue(std::string name) : impl_(std::make_shared<Impl>()) {
  impl_->name = std::move(name);
}

SerialQueue::~SerialQueue() = default;

const std::string& SerialQueue::name() const {
  return impl_->name;
}

bool SerialQueue::isCurrent() const {
  return tCurrentSerialQueue == impl_.get();
}

void SerialQueue::async(std::function<void()> fn) {
  if (!fn) return;
  // What may fail is done before the task is accepted; handing the queue on then cannot fail.
  detail::startPool();
  auto* task = new FunctionTask(std::move(fn), "serial queue task");
  {
    std::lock_guard lock(impl_->mu);
    impl_->tasks.pushBack(task);
    if (impl_->draining) return;
    impl_->draining = true;
    impl_->drainHold = impl_->shared_from_this();
  }
  detail::postPooled(&impl_->drainTask);
}

void SerialQueue::sync(const std::function<void()>& fn) {
  if (isCurrent()) {
    detail::invokeGuarded("serial queue task", fn);
    return;
  }
  runAndWait([this](std::function<void()> task) { async(std::move(task)); }, "serial queue task", fn);
}

}  // namespace base
