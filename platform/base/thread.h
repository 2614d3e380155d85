#pragma once

// Named threads and locks.
//
// A Thread runs its function (or its overridden main()) once on a new, detached OS thread, which
// gets the thread's name (the OS keeps the first 15 bytes). The running thread holds the Thread
// object, so it may be dropped by its creator. cancel() only sets a flag that the function polls with
// isCancelled(); nothing is interrupted. A function that throws is caught and logged to stderr.
//
// Threads made with Thread must be owned by a std::shared_ptr (use create(), or std::make_shared for a
// subclass) before start() is called.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/field_lock.h"

namespace base {

class Thread : public std::enable_shared_from_this<Thread> {
 public:
  static std::shared_ptr<Thread> create(std::function<void()> fn, std::string name = {});
  // Creates and starts a thread that nobody needs to keep.
  static void detachNew(std::function<void()> fn, std::string name = {});

  // The calling thread's Thread. For threads not started by Thread (the main thread, workers), an
  // object that describes it (name, main or not) and cannot be started.
  static std::shared_ptr<Thread> current();
  static bool isMainThread();
  // The calling thread's name: "main" for the main thread, "" for an unnamed one.
  static std::string currentName();
  static void setCurrentName(const std::string& name);

  explicit Thread(std::function<void()> fn = {}, std::string name = {});
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread; later calls do nothing.
  void start();
  void cancel();
  bool isCancelled() const;
  bool isExecuting() const;
  bool isFinished() const;
  std::string name() const;
  // Before start() only.
  void setName(std::string name);

  // Waits until the thread's function has returned and what it captured is gone. joinFor returns
  // false if `seconds` (real time) passed first. Both return at once for a thread that was never
  // started. Not from the thread itself.
  void join();
  bool joinFor(double seconds);

 protected:
  // Runs the function given to the constructor; subclasses may override it instead.
  virtual void main();

 private:
  enum class State { Created, Executing, Finished };
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::unique_ptr<std::function<void()>> fn_;  // goes (outside mu_) once it has returned
  std::string name_;
  State state_ = State::Created;
  bool cancelled_ = false;
  bool startable_ = true;
};

// A plain (non-recursive) lock with a name for diagnostics. Usable with std::lock_guard.
class Lock {
 public:
  explicit Lock(std::string name = {}) : name_(std::move(name)) {}
  void lock() { mu_.lock(); }
  bool try_lock() { return mu_.try_lock(); }
  void unlock() { mu_.unlock(); }
  const std::string& name() const { return name_; }

 private:
  std::mutex mu_;
  std::string name_;
};

// A lock that the thread holding it may take again. Usable with std::lock_guard.
//
// The holder is recorded beside a FieldLock: taking it again only counts, and a free lock is taken
// with one atomic operation. Only a thread itself ever writes its own mark into `owner_`, and it
// clears it before the release, so a thread that reads its own mark there holds the lock.
class RecursiveLock {
 public:
  explicit RecursiveLock(std::string name = {}) : name_(std::move(name)) {}
  void lock() {
    if (retake()) return;
    word_.lock();
    own();
  }
  bool try_lock() {
    if (retake()) return true;
    if (!word_.try_lock()) return false;
    own();
    return true;
  }
  void unlock() {
    if (--depth_ > 0) return;
    owner_.store(nullptr, std::memory_order_relaxed);
    word_.unlock();
  }
  const std::string& name() const { return name_; }

 private:
  // One address per thread.
  static const void* threadMark() {
    static thread_local const char mark = 0;
    return &mark;
  }
  // Counts one more take when this thread holds the lock already.
  bool retake() {
    if (owner_.load(std::memory_order_relaxed) != threadMark()) return false;
    ++depth_;
    return true;
  }
  // Records this thread as the holder of the word it just took.
  void own() {
    owner_.store(threadMark(), std::memory_order_relaxed);
    depth_ = 1;
  }

  FieldLock word_;
  std::atomic<const void*> owner_{nullptr};
  unsigned depth_ = 0;
  std::string name_;
};

}  // namespace base
