#include "platform/base/operation_queue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "platform/base/dispatch.h"
#include "platform/base/runloop.h"

namespace base {

// ---- Operation ----

Operation::Operation() = default;
Operation::~Operation() = default;

void Operation::start() {
  {
    std::lock_guard lock(mu_);
    if (executing_ || finished_) return;
    if (!cancelled_) executing_ = true;
  }
  if (!isExecuting()) {
    finish();
    return;
  }
  bool threw = false;
  try {
    main();
  } catch (const std::exception& e) {
    threw = true;
    std::fprintf(stderr, "base::Operation %s: main() threw: %s\n", name().c_str(), e.what());
  } catch (...) {
    threw = true;
    std::fprintf(stderr, "base::Operation %s: main() threw a non-standard exception\n", name().c_str());
  }
  if (!isAsynchronous() || threw) finish();
}

void Operation::finish() {
  std::function<void()> completion;
  std::vector<std::weak_ptr<Operation>> dependants;
  {
    std::lock_guard lock(mu_);
    if (finished_) return;
    dependants.swap(dependants_);  // nothing here may fail: the operation counts as finished from here on
    executing_ = false;
    finished_ = true;
    completion = std::move(completion_);
    completion_ = nullptr;
  }
  if (completion) detail::invokeGuarded("operation completion", completion);
  completion = nullptr;
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    hook = std::move(queueHook_);
    queueHook_ = nullptr;
  }
  // Dependants and the queue hear of the end, and waiters return, even when one of them cannot go on
  // (out of memory): that is logged, and the end is still delivered, so finish() never throws.
  for (auto& weak : dependants)
    if (auto d = weak.lock()) detail::invokeGuarded("operation's dependant", [&] { d->notifyChanged(); });
  if (hook) detail::invokeGuarded("operation's queue", hook);
  {
    std::lock_guard lock(mu_);
    settled_ = true;
  }
  cv_.notify_all();
}

void Operation::notifyChanged() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    hook = queueHook_;
  }
  if (hook) hook();
}

void Operation::cancel() {
  {
    std::lock_guard lock(mu_);
    if (cancelled_ || finished_) return;
    cancelled_ = true;
  }
  notifyChanged();
}

bool Operation::isCancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

bool Operation::isExecuting() const {
  std::lock_guard lock(mu_);
  return executing_;
}

bool Operation::isFinished() const {
  std::lock_guard lock(mu_);
  return finished_;
}

bool Operation::isReady() const {
  std::vector<std::shared_ptr<Operation>> deps;
  {
    std::lock_guard lock(mu_);
    if (executing_ || finished_) return false;
    deps = dependencies_;
  }
  return std::all_of(deps.begin(), deps.end(), [](const auto& d) { return d->isFinished(); });
}

void Operation::addDependency(const std::shared_ptr<Operation>& op) {
  if (!op || op.get() == this) return;
  {
    std::lock_guard lock(mu_);
    if (std::find(dependencies_.begin(), dependencies_.end(), op) != dependencies_.end()) return;
    dependencies_.push_back(op);
  }
  std::lock_guard lock(op->mu_);
  op->dependants_.push_back(weak_from_this());
}

void Operation::removeDependency(const std::shared_ptr<Operation>& op) {
  {
    std::lock_guard lock(mu_);
    auto it = std::find(dependencies_.begin(), dependencies_.end(), op);
    if (it == dependencies_.end()) return;
    dependencies_.erase(it);
  }
  {
    std::lock_guard lock(op->mu_);
    std::erase_if(op->dependants_, [&](const std::weak_ptr<Operation>& w) {
      auto d = w.lock();
      return !d || d.get() == this;
    });
  }
  notifyChanged();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
  std::lock_guard lock(mu_);
  return dependencies_;
}

OperationQueuePriority Operation::queuePriority() const {
  std::lock_guard lock(mu_);
  return priority_;
}

void Operation::setQueuePriority(OperationQueuePriority priority) {
  std::lock_guard lock(mu_);
  priority_ = priority;
}

void Operation::setCompletionBlock(std::function<void()> block) {
  std::lock_guard lock(mu_);
  if (!finished_) completion_ = std::move(block);
}

std::string Operation::name() const {
  std::lock_guard lock(mu_);
  return name_;
}

void Operation::setName(std::string name) {
  std::lock_guard lock(mu_);
  name_ = std::move(name);
}

void Operation::waitUntilFinished() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return settled_; });
}

bool Operation::waitUntilFinishedFor(double seconds) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return settled_; });
}

std::shared_ptr<BlockOperation> BlockOperation::create(std::function<void()> block) {
  return std::make_shared<BlockOperation>(std::move(block));
}

void BlockOperation::main() {
  if (block_) block_();
}

// ---- OperationQueue ----

namespace {
constexpr int kQueueDefaultWidth = 64;
}

struct OperationQueue::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(bool onMain) : onMainLoop(onMain) {}

  const bool onMainLoop;
  mutable std::mutex mu;
  std::condition_variable cv;
  std::string name;
  std::vector<std::shared_ptr<Operation>> ops;  // not finished, in the order added
  std::vector<Operation*> started;              // handed to a worker, not finished
  int maxConcurrent = kDefaultMaxConcurrentOperationCount;
  bool suspended = false;

  int runningLimitLocked() const { return maxConcurrent < 0 ? kQueueDefaultWidth : maxConcurrent; }

  bool isStartedLocked(const Operation* op) const {
    return std::find(started.begin(), started.end(), op) != started.end();
  }

  void operationChanged(Operation* op) {
    if (op->isFinished()) {
      std::lock_guard lock(mu);
      std::erase(started, op);
      std::erase_if(ops, [&](const auto& o) { return o.get() == op; });
      cv.notify_all();
    }
    schedule();
  }

  // Starts what may start now. An operation no worker can be found for (out of memory) is started on
  // this thread instead, so none is left waiting for a change that may never come; but for `own`, the
  // one addOperation() is adding: it waits again, and the failure goes to that caller. The main queue
  // runs its operations on the main thread only: off it, one that cannot be handed on waits for the
  // queue's next change.
  void schedule(const Operation* own = nullptr) {
    std::vector<std::shared_ptr<Operation>> toStart;
    {
      std::lock_guard lock(mu);
      if (suspended) return;
      int running = static_cast<int>(started.size());
      const int limit = runningLimitLocked();
      std::vector<std::pair<int, std::shared_ptr<Operation>>> ready;  // (priority, op) in added order
      for (const auto& op : ops) {
        if (isStartedLocked(op.get()) || !op->isReady()) continue;
        if (op->isCancelled()) {
          toStart.push_back(op);  // it only passes through start() to finish: no slot needed
        } else {
          ready.emplace_back(static_cast<int>(op->queuePriority()), op);
        }
      }
      if (ready.size() > 1)  // (a sort takes a scratch buffer even for one element)
        std::stable_sort(ready.begin(), ready.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
      for (const auto& [priority, op] : ready) {
        if (running >= limit) break;
        toStart.push_back(op);
        ++running;
      }
      // Marked only once nothing here can fail any more.
      started.reserve(started.size() + toStart.size());
      for (const auto& op : toStart) started.push_back(op.get());
    }
    std::exception_ptr ownFailed;
    for (const auto& op : toStart) {
      if (!onMainLoop && op->startsQuickly()) {
        op->start();  // outside the queue's lock; it only hands the work on
        continue;
      }
      bool here = false;
      try {
        if (onMainLoop) {
          RunLoop::main()->perform([op] { op->start(); }, kCommonModes);
        } else {
          dispatchGlobal([op] { op->start(); });
        }
      } catch (...) {
        here = op.get() != own && (!onMainLoop || RunLoop::isMainThread());
        if (!here) {
          if (op.get() == own) {
            ownFailed = std::current_exception();
          } else {
            std::fputs(
                "base::OperationQueue: an operation could not be handed to the main thread; it "
                "waits for the queue's next change\n",
                stderr);
          }
          std::lock_guard lock(mu);
          std::erase(started, op.get());
        }
      }
      if (here) op->start();
    }
    if (ownFailed) std::rethrow_exception(ownFailed);
  }

  // After addOperation(op) failed: takes op out again unless it started meanwhile (then false).
  bool takeBack(const std::shared_ptr<Operation>& op) {
    {
      std::lock_guard lock(mu);
      if (isStartedLocked(op.get())) return false;
      {
        std::lock_guard opLock(op->mu_);
        if (op->executing_ || op->finished_) return false;  // it ran, and left the queue
      }
      std::erase(ops, op);
      cv.notify_all();  // it may have been the last one waited for
    }
    std::function<void()> hook;
    {
      std::lock_guard lock(op->mu_);
      op->queued_ = false;
      hook = std::move(op->queueHook_);
      op->queueHook_ = nullptr;
    }
    return true;
  }
};

OperationQueue::OperationQueue(std::string name) : impl_(std::make_shared<Impl>(false)) {
  impl_->name = std::move(name);
}

OperationQueue::OperationQueue(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

OperationQueue::~OperationQueue() {
  // A pending operation holds the queue's state through its hook, and the state holds the operation:
  // harmless while the queue runs (the hook goes when the operation finishes), a cycle for ever once a
  // suspended queue is gone, since nothing can resume it. Its operations that never started are let go.
  std::vector<std::shared_ptr<Operation>> dropped;
  {
    std::lock_guard lock(impl_->mu);
    if (!impl_->suspended || impl_->onMainLoop) return;
    std::erase_if(impl_->ops, [&](const std::shared_ptr<Operation>& op) {
      if (impl_->isStartedLocked(op.get())) return false;
      dropped.push_back(op);
      return true;
    });
  }
  for (const auto& op : dropped) {
    std::lock_guard lock(op->mu_);
    op->queueHook_ = nullptr;
    op->queued_ = false;
  }
}

OperationQueue& OperationQueue::mainQueue() {
  static OperationQueue& queue = []() -> OperationQueue& {
    auto impl = std::make_shared<Impl>(true);
    impl->name = "main";
    impl->maxConcurrent = 1;
    return *new OperationQueue(std::move(impl));
  }();
  return queue;
}

bool OperationQueue::addOperation(const std::shared_ptr<Operation>& op) {
  if (!op) return false;
  // Holds the queue while the operation is pending, so queued work outlives the queue object. Made
  // before the operation is marked queued: a failure here leaves it as it was.
  std::function<void()> hook = [impl = impl_, raw = op.get()] { impl->operationChanged(raw); };
  {
    std::lock_guard lock(op->mu_);
    if (op->queued_ || op->finished_ || op->executing_) return false;
    op->queued_ = true;
    op->queueHook_ = std::move(hook);
  }
  try {
    {
      std::lock_guard lock(impl_->mu);
      impl_->ops.push_back(op);
    }
    impl_->schedule(op.get());
  } catch (...) {
    if (impl_->takeBack(op)) throw;
  }
  return true;
}

std::shared_ptr<BlockOperation> OperationQueue::addOperation(std::function<void()> block) {
  auto op = BlockOperation::create(std::move(block));
  addOperation(op);
  return op;
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& ops,
                                   bool waitUntilFinished) {
  for (const auto& op : ops) addOperation(op);
  if (waitUntilFinished)
    for (const auto& op : ops) op->waitUntilFinished();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard lock(impl_->mu);
  return impl_->ops;
}

size_t OperationQueue::operationCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->ops.size();
}

void OperationQueue::cancelAllOperations() {
  for (const auto& op : operations()) op->cancel();
}

int OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->maxConcurrent = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
  }
  impl_->schedule();
}

bool OperationQueue::isSuspended() const {
  std::lock_guard lock(impl_->mu);
  return impl_->suspended;
}

void OperationQueue::setSuspended(bool suspended) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->suspended = suspended;
  }
  impl_->schedule();
}

std::string OperationQueue::name() const {
  std::lock_guard lock(impl_->mu);
  return impl_->name;
}

void OperationQueue::setName(std::string name) {
  std::lock_guard lock(impl_->mu);
  impl_->name = std::move(name);
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock lock(impl_->mu);
  impl_->cv.wait(lock, [&] { return impl_->ops.empty(); });
}

bool OperationQueue::waitUntilAllOperationsAreFinishedFor(double seconds) {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return impl_->ops.empty(); });
}

}  // namespace base
