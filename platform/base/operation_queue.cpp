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
  std::shared_ptr<detail::OperationOwner> owner;
  {
    std::lock_guard lock(mu_);
    owner = std::move(owner_);
  }
  // Nothing from here allocates: dependants and the queue hear of the end, and waiters return, even
  // on a thread out of memory.
  for (auto& weak : dependants)
    if (auto d = weak.lock()) d->dependencyFinished();
  if (owner) owner->operationChanged(*this);
  {
    std::lock_guard lock(mu_);
    settled_ = true;
  }
  cv_.notify_all();
}

void Operation::notifyChanged() noexcept {
  std::shared_ptr<detail::OperationOwner> owner;
  {
    std::lock_guard lock(mu_);
    owner = owner_;
  }
  if (owner) owner->operationChanged(*this);
}

void Operation::dependencyFinished() noexcept {
  {
    std::lock_guard lock(mu_);
    if (unfinishedDependencies_ > 0) --unfinishedDependencies_;
    if (unfinishedDependencies_ > 0) return;
  }
  notifyChanged();
}

void Operation::StartTask::run() noexcept {
  const std::shared_ptr<Operation> op = std::move(hold);
  detail::invokeGuarded("operation start", [&] { op->start(); });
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
  std::lock_guard lock(mu_);
  return !executing_ && !finished_ && unfinishedDependencies_ == 0;
}

void Operation::addDependency(const std::shared_ptr<Operation>& op) {
  if (!op || op.get() == this) return;
  // Both locks at once: the dependency cannot finish between being listed and being counted.
  std::scoped_lock lock(op->mu_, mu_);
  if (std::find(dependencies_.begin(), dependencies_.end(), op) != dependencies_.end()) return;
  dependencies_.push_back(op);
  if (op->finished_) return;
  try {
    op->dependants_.push_back(weak_from_this());
  } catch (...) {
    dependencies_.pop_back();
    throw;
  }
  ++unfinishedDependencies_;
}

void Operation::removeDependency(const std::shared_ptr<Operation>& op) {
  if (!op) return;
  {
    std::scoped_lock lock(op->mu_, mu_);
    auto it = std::find(dependencies_.begin(), dependencies_.end(), op);
    if (it == dependencies_.end()) return;
    dependencies_.erase(it);
    // Counted while listed in its dependants; once it finished, its finish() uncounts it.
    bool listed = false;
    std::erase_if(op->dependants_, [&](const std::weak_ptr<Operation>& w) {
      auto d = w.lock();
      if (d.get() == this) listed = true;
      return !d || d.get() == this;
    });
    if (listed && unfinishedDependencies_ > 0) --unfinishedDependencies_;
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

struct OperationQueue::Impl final : detail::OperationOwner, std::enable_shared_from_this<Impl> {
  explicit Impl(bool onMain) : onMainLoop(onMain) {}

  const bool onMainLoop;
  mutable std::mutex mu;
  std::condition_variable cv;
  std::string name;
  std::vector<std::shared_ptr<Operation>> ops;  // not finished, in the order added
  int handedOn = 0;                             // handed on, not finished
  int maxConcurrent = kDefaultMaxConcurrentOperationCount;
  bool suspended = false;

  int runningLimitLocked() const { return maxConcurrent < 0 ? kQueueDefaultWidth : maxConcurrent; }

  void operationChanged(Operation& op) noexcept override {
    std::shared_ptr<Operation> gone;  // let go outside the lock
    if (op.isFinished()) {
      std::lock_guard lock(mu);
      auto it = std::find_if(ops.begin(), ops.end(), [&](const auto& o) { return o.get() == &op; });
      if (it != ops.end()) {
        gone = std::move(*it);
        ops.erase(it);
        if (op.handedOn_) {
          op.handedOn_ = false;
          --handedOn;
        }
        cv.notify_all();
      }
    }
    schedule();
  }

  // The next operation to start, marked handed on: a cancelled ready one first (it only passes
  // through start() to finish, so it needs no slot), else the ready one of highest priority, first
  // added first, while a slot is free. Walks the list in place: nothing here allocates.
  std::shared_ptr<Operation> takeNextLocked() {
    const bool slotFree = handedOn < runningLimitLocked();
    const std::shared_ptr<Operation>* best = nullptr;
    int bestPriority = 0;
    for (const auto& op : ops) {
      if (op->handedOn_ || !op->isReady()) continue;
      if (op->isCancelled()) {
        best = &op;
        break;
      }
      if (!slotFree) continue;
      const int priority = static_cast<int>(op->queuePriority());
      if (!best || priority > bestPriority) {
        best = &op;
        bestPriority = priority;
      }
    }
    if (!best) return nullptr;
    (*best)->handedOn_ = true;
    ++handedOn;
    return *best;
  }

  // Starts what may start now. Allocates nothing and never fails: each operation's start node (the
  // main queue's hand-over block) was made before it was accepted.
  void schedule() noexcept {
    for (;;) {
      std::shared_ptr<Operation> op;
      {
        std::lock_guard lock(mu);
        if (suspended) return;
        op = takeNextLocked();
      }
      if (!op) return;
      handOn(op);
    }
  }

  void handOn(const std::shared_ptr<Operation>& op) noexcept {
    if (onMainLoop) {
      std::unique_ptr<RunLoop::PreparedBlock> block;
      {
        std::lock_guard lock(op->mu_);
        block = std::move(op->mainStart_);
      }
      RunLoop::main()->performPrepared(std::move(block));
      return;
    }
    if (op->startsQuickly()) {
      detail::invokeGuarded("operation start", [&] { op->start(); });  // it only hands the work on
      return;
    }
    op->startTask_.hold = op;
    detail::postPooled(&op->startTask_);
  }
};

OperationQueue::OperationQueue(std::string name) : impl_(std::make_shared<Impl>(false)) {
  impl_->name = std::move(name);
}

OperationQueue::OperationQueue(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

OperationQueue::~OperationQueue() {
  // A pending operation holds the queue's state, and the state holds the operation: harmless while
  // the queue runs (the hold goes when the operation finishes), a cycle for ever once a suspended
  // queue is gone, since nothing can resume it. Its operations that never started are let go.
  std::vector<std::shared_ptr<Operation>> dropped;
  {
    std::lock_guard lock(impl_->mu);
    if (!impl_->suspended || impl_->onMainLoop) return;
    std::erase_if(impl_->ops, [&](const std::shared_ptr<Operation>& op) {
      if (op->handedOn_) return false;
      dropped.push_back(op);
      return true;
    });
  }
  for (const auto& op : dropped) {
    std::shared_ptr<detail::OperationOwner> owner;
    std::unique_ptr<RunLoop::PreparedBlock> block;
    std::lock_guard lock(op->mu_);
    owner = std::move(op->owner_);
    block = std::move(op->mainStart_);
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
  // What may fail (out of memory, no worker at all) is done before the operation is accepted: from
  // then on nothing that hands it on allocates.
  std::unique_ptr<RunLoop::PreparedBlock> mainStart;
  if (impl_->onMainLoop) {
    mainStart = RunLoop::prepareBlock(
        [weak = std::weak_ptr<Operation>(op)] {
          if (auto o = weak.lock()) o->start();
        },
        kCommonModes);
    RunLoop::main();
  } else {
    detail::startPool();
  }
  {
    std::lock_guard lock(impl_->mu);
    std::lock_guard opLock(op->mu_);
    if (op->queued_ || op->finished_ || op->executing_) return false;
    impl_->ops.push_back(op);  // the last step that may fail
    op->queued_ = true;
    op->owner_ = impl_;
    op->mainStart_ = std::move(mainStart);
  }
  impl_->schedule();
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
