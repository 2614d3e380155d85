#pragma once

// Operations and the queues that run them.
//
// An Operation is one unit of work: subclass it and override main(), or use BlockOperation. Its state
// goes pending -> executing -> finished; cancel() sets a flag that main() polls with isCancelled(). A
// cancelled operation that has not started still gets start()ed (once its dependencies are done); it
// then finishes without running main().
//
// An operation is ready when every dependency has finished (a cancelled dependency finishes too, once it
// is started). A queue starts ready operations highest priority first, first added first within a
// priority, with at most maxConcurrentOperationCount executing at once; cancelled ready operations are
// started ahead of the others and do not wait for a free slot.
//
// Asynchronous operations: override isAsynchronous() to return true. start() then calls main(), which
// starts the work and returns; the operation stays executing (and holds its slot in the queue) until it
// calls finish(), from any thread.
//
// Threads. A queue calls start() on a background worker (see dispatchGlobal), one worker per executing
// operation (an operation that startsQuickly() is started on the calling thread instead); the main
// queue calls it on the main thread from the main run loop (common modes), one operation at a time.
// Once queued, an operation is started once, there, whatever thread makes it startable and whatever
// that thread cannot do: handing it on allocates nothing (its start node is made with it, the main
// queue's hand-over to the main thread when it is added) and never fails, so it never runs on the
// thread that made it startable in its stead, nor waits for a later change of the queue.
// When an operation finishes, on the thread that finishes it: isFinished() turns true, then the
// completion block runs (once), then dependants become ready and the operation leaves its queue, and
// only then does waitUntilFinished() return. An exception from main() is caught and logged; the
// operation finishes.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/dispatch.h"
#include "platform/base/runloop.h"

namespace base {

class Operation;

namespace detail {
// The side of a queue that its operations tell of their changes (operation_queue.cpp).
class OperationOwner {
 public:
  // Never throws, and allocates nothing: it is called from an operation's finish().
  virtual void operationChanged(Operation& op) noexcept = 0;

 protected:
  ~OperationOwner() = default;
};
}  // namespace detail

enum class OperationQueuePriority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

class Operation : public std::enable_shared_from_this<Operation> {
 public:
  Operation();
  virtual ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Runs the operation on the calling thread: finishes at once if cancelled, else executes main().
  // Does nothing if it already started.
  virtual void start();
  // The work. The default does nothing.
  virtual void main() {}
  virtual bool isAsynchronous() const { return false; }
  // Whether start() only hands the work to another thread and returns at once. A queue (other than
  // the main queue) then calls start() on the thread that made the operation startable — the one
  // adding it, or the one finishing the operation it waited for — instead of on a worker, sparing a
  // thread hop. Default false.
  virtual bool startsQuickly() const { return false; }
  // Ends an asynchronous operation (synchronous ones finish by themselves). Later calls do nothing.
  // Never throws: the end is always delivered.
  void finish();

  // Marks the operation cancelled (cancelAllOperations calls it too). An operation that must stop
  // work of its own (close a connection, report the cancel) overrides it and calls this one.
  virtual void cancel();
  bool isCancelled() const;
  bool isExecuting() const;
  bool isFinished() const;
  bool isReady() const;

  // Dependencies are held strongly. Add them before the operation is queued.
  void addDependency(const std::shared_ptr<Operation>& op);
  void removeDependency(const std::shared_ptr<Operation>& op);
  std::vector<std::shared_ptr<Operation>> dependencies() const;

  OperationQueuePriority queuePriority() const;
  void setQueuePriority(OperationQueuePriority priority);
  void setCompletionBlock(std::function<void()> block);
  std::string name() const;
  void setName(std::string name);

  // Waits until the operation finished, its completion block ran and it left its queue. The timed form waits
  // at most `seconds` real time and returns whether it finished. Never call it from the operation itself.
  void waitUntilFinished();
  bool waitUntilFinishedFor(double seconds);

 private:
  friend class OperationQueue;
  // Its start on a background worker, made with the operation so that a queue hands it on without
  // allocating. Holds the operation while handed on.
  struct StartTask final : detail::PooledTask {
    std::shared_ptr<Operation> hold;
    void run() noexcept override;
  };
  void notifyChanged() noexcept;
  void dependencyFinished() noexcept;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool executing_ = false;
  bool finished_ = false;
  bool settled_ = false;  // finished, completion block done, left its queue
  bool cancelled_ = false;
  bool queued_ = false;
  OperationQueuePriority priority_ = OperationQueuePriority::Normal;
  std::string name_;
  std::function<void()> completion_;
  std::vector<std::shared_ptr<Operation>> dependencies_;
  std::vector<std::weak_ptr<Operation>> dependants_;
  size_t unfinishedDependencies_ = 0;  // those of dependencies_ listed in their dependants_
  // The queue, while queued and not finished: it holds the queue's state, so queued work outlives
  // the queue object.
  std::shared_ptr<detail::OperationOwner> owner_;
  std::unique_ptr<RunLoop::PreparedBlock> mainStart_;  // the main queue's hand-over, until handed on
  bool handedOn_ = false;                              // guarded by the queue's lock
  StartTask startTask_;
};

// An operation that runs one function.
class BlockOperation : public Operation {
 public:
  static std::shared_ptr<BlockOperation> create(std::function<void()> block);
  explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
  void main() override;

 private:
  std::function<void()> block_;
};

class OperationQueue {
 public:
  // Lets the queue pick (64 at once).
  static constexpr int kDefaultMaxConcurrentOperationCount = -1;

  // Runs its operations one at a time on the main thread.
  static OperationQueue& mainQueue();

  explicit OperationQueue(std::string name = {});
  // Does not wait: queued operations still run afterwards. A suspended queue's never do: those that
  // have not started are released (and may be added to another queue).
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // Queues an operation. Returns false (and does nothing) if it is already queued somewhere or done.
  // When the queue cannot take it (out of memory, or no background worker can start at all), throws
  // and leaves it out. Once it returned, nothing it or another call hands on can fail.
  bool addOperation(const std::shared_ptr<Operation>& op);
  std::shared_ptr<BlockOperation> addOperation(std::function<void()> block);
  void addOperations(const std::vector<std::shared_ptr<Operation>>& ops, bool waitUntilFinished);

  // The operations not yet finished, in the order they were added.
  std::vector<std::shared_ptr<Operation>> operations() const;
  size_t operationCount() const;
  void cancelAllOperations();

  int maxConcurrentOperationCount() const;
  // Raising it starts waiting operations at once; lowering it lets executing ones finish.
  void setMaxConcurrentOperationCount(int count);
  bool isSuspended() const;
  // A suspended queue starts nothing; executing operations go on.
  void setSuspended(bool suspended);
  std::string name() const;
  void setName(std::string name);

  // Waits until every operation queued so far has finished. Must not be called from one of them, nor
  // on the main queue from the main thread. The timed form waits at most `seconds` real time.
  void waitUntilAllOperationsAreFinished();
  bool waitUntilAllOperationsAreFinishedFor(double seconds);

 private:
  struct Impl;
  explicit OperationQueue(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace base
