#include "platform/base/dispatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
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

std::atomic<detail::PostHook> gPostHook{nullptr};

// Elastic worker pool behind dispatchGlobal. Never destroyed: workers may still be waiting on it while
// the process exits.
class WorkerPool {
 public:
  // Throws, having changed nothing, when the task cannot be queued.
  void post(std::function<void()> fn) {
    if (auto hook = gPostHook.load(std::memory_order_acquire)) hook();
    bool spawn = false;
    {
      std::lock_guard lock(mu_);
      tasks_.push_back(std::move(fn));
      if (idle_ < tasks_.size()) {
        spawn = true;
        ++idle_;  // the new worker counts as idle until it takes a task
      }
    }
    if (!spawn) {
      cv_.notify_one();
      return;
    }
    try {
      std::thread([this] { work(); }).detach();
    } catch (const std::exception&) {
      runOneHere();
    }
  }

  // Waits until no task is queued or running (the calling thread's own aside); false when the deadline
  // passed first.
  bool waitUntilIdle(std::chrono::steady_clock::duration deadline) {
    const size_t own = tInGlobalTask ? 1 : 0;
    std::unique_lock lock(mu_);
    return ended_.wait_for(lock, deadline, [&] { return tasks_.empty() && running_ == own; });
  }

 private:
  void work() {
    Thread::setCurrentName("base.worker");
    std::unique_lock lock(mu_);
    for (;;) {
      if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return !tasks_.empty(); })) {
        --idle_;
        return;
      }
      auto fn = std::move(tasks_.front());
      tasks_.pop_front();
      --idle_;
      ++running_;
      lock.unlock();
      tInGlobalTask = true;
      detail::invokeGuarded("dispatched task", fn);
      fn = nullptr;
      tInGlobalTask = false;
      lock.lock();
      ++idle_;
      --running_;
      ended_.notify_all();
    }
  }

  // No thread could be started for a task (the process is out of memory or of threads). While another
  // worker lives, the task waits for it, as it would for a busy pool (run here, it could wait on the
  // very queue this thread is draining); when none does, the poster runs a task itself, so no task
  // waits for a worker that does not exist.
  void runOneHere() {
    std::unique_lock lock(mu_);
    --idle_;  // the worker that was counted never came
    const size_t others = idle_ + running_ - (tInGlobalTask ? 1 : 0);
    if (others > 0) {
      cv_.notify_one();
      return;
    }
    if (tasks_.empty()) return;
    auto fn = std::move(tasks_.back());
    tasks_.pop_back();
    ++running_;
    lock.unlock();
    const bool outer = std::exchange(tInGlobalTask, true);
    detail::invokeGuarded("dispatched task", fn);
    fn = nullptr;
    tInGlobalTask = outer;
    lock.lock();
    --running_;
    ended_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable ended_;  // a task ended
  std::deque<std::function<void()>> tasks_;
  size_t idle_ = 0;
  size_t running_ = 0;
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
  if (fn) pool().post(std::move(fn));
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
  // Never reused, so a sequence check cannot take a new queue for a gone one.
  const uint64_t id = nextId();
  std::string name;
  std::mutex mu;
  std::deque<std::function<void()>> tasks;
  bool draining = false;

  void drain() {
    const void* outer = tCurrentSerialQueue;
    const uint64_t outerId = tCurrentSerialQueueId;
    tCurrentSerialQueue = this;
    tCurrentSerialQueueId = id;
    std::unique_lock lock(mu);
    while (!tasks.empty()) {
      auto fn = std::move(tasks.front());
      tasks.pop_front();
      lock.unlock();
      detail::invokeGuarded("serial queue task", fn);
      fn = nullptr;
      lock.lock();
    }
    draining = false;
    lock.unlock();
    tCurrentSerialQueue = outer;
    tCurrentSerialQueueId = outerId;
  }

  // Hands the queue to a worker: called by the caller whose task, at `own`, found it idle. When the pool
  // cannot take the drain, that task is taken out again and the caller hears why; tasks queued by
  // others meanwhile were accepted (a sync() caller waits for its own), so one more drain is tried for
  // them, and if that fails too this thread runs them before it reports the failure.
  void startDrain(size_t own) {
    try {
      dispatchGlobal([self = shared_from_this()] { self->drain(); });
    } catch (...) {
      bool others;
      {
        std::lock_guard lock(mu);
        // Nothing was taken from the front since: no drain ran.
        tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(own));
        others = !tasks.empty();
        draining = others;
      }
      if (others) {
        try {
          dispatchGlobal([self = shared_from_this()] { self->drain(); });
        } catch (...) {
          drain();
        }
      }
      throw;
    }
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
  size_t own = 0;
  {
    std::lock_guard lock(impl_->mu);
    impl_->tasks.push_back(std::move(fn));
    if (impl_->draining) return;
    impl_->draining = true;
    own = impl_->tasks.size() - 1;
  }
  impl_->startDrain(own);
}

void SerialQueue::sync(const std::function<void()>& fn) {
  if (isCurrent()) {
    detail::invokeGuarded("serial queue task", fn);
    return;
  }
  runAndWait([this](std::function<void()> task) { async(std::move(task)); }, "serial queue task", fn);
}

}  // namespace base
