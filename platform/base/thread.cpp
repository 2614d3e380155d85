#include "platform/base/thread.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "platform/base/runloop.h"

namespace base {
namespace {

thread_local std::shared_ptr<Thread> tCurrentThread;
thread_local std::string tName;
thread_local bool tNameSet = false;

void applyOsName(const std::string& name) {
  if (name.empty()) return;
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

Thread::Thread(std::function<void()> fn, std::string name)
    : fn_(fn ? std::make_unique<std::function<void()>>(std::move(fn)) : nullptr), name_(std::move(name)) {}

Thread::~Thread() = default;

std::shared_ptr<Thread> Thread::create(std::function<void()> fn, std::string name) {
  return std::make_shared<Thread>(std::move(fn), std::move(name));
}

void Thread::detachNew(std::function<void()> fn, std::string name) {
  create(std::move(fn), std::move(name))->start();
}

std::shared_ptr<Thread> Thread::current() {
  if (!tCurrentThread) {
    auto t = std::make_shared<Thread>(nullptr, currentName());
    t->startable_ = false;
    t->state_ = State::Executing;
    tCurrentThread = t;
  }
  return tCurrentThread;
}

bool Thread::isMainThread() {
  return RunLoop::isMainThread();
}

std::string Thread::currentName() {
  if (tNameSet) return tName;
  return isMainThread() ? "main" : "";
}

void Thread::setCurrentName(const std::string& name) {
  tName = name;
  tNameSet = true;
  applyOsName(name);
}

void Thread::start() {
  std::shared_ptr<Thread> self = shared_from_this();
  {
    std::lock_guard lock(mu_);
    if (!startable_) return;
    startable_ = false;
    state_ = State::Executing;
  }
  // A thread the process cannot start (out of memory or of threads) leaves this one as it was, so
  // nothing waits for it to end, and the caller hears why.
  try {
    std::thread([self] {
      tCurrentThread = self;
      setCurrentName(self->name());
      try {
        self->main();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "base::Thread %s: uncaught exception: %s\n", self->name().c_str(), e.what());
      } catch (...) {
        std::fprintf(stderr, "base::Thread %s: uncaught non-standard exception\n", self->name().c_str());
      }
      // The function goes outside the thread's lock (its captures' destructors may ask this thread
      // anything), and before the thread counts as finished, so a join sees them gone. It is held by
      // pointer: taking it out moves no capture.
      std::unique_ptr<std::function<void()>> done;
      {
        std::lock_guard lock(self->mu_);
        done = std::exchange(self->fn_, nullptr);
      }
      done = nullptr;
      {
        std::lock_guard lock(self->mu_);
        self->state_ = State::Finished;
      }
      self->cv_.notify_all();
      // The thread-local reference goes at thread exit; it may be the last one.
    }).detach();
  } catch (...) {
    {
      std::lock_guard lock(mu_);
      startable_ = true;
      state_ = State::Created;
    }
    cv_.notify_all();
    throw;
  }
}

void Thread::main() {
  if (fn_) (*fn_)();
}

void Thread::cancel() {
  std::lock_guard lock(mu_);
  cancelled_ = true;
}

bool Thread::isCancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

bool Thread::isExecuting() const {
  std::lock_guard lock(mu_);
  return state_ == State::Executing;
}

bool Thread::isFinished() const {
  std::lock_guard lock(mu_);
  return state_ == State::Finished;
}

std::string Thread::name() const {
  std::lock_guard lock(mu_);
  return name_;
}

void Thread::setName(std::string name) {
  std::lock_guard lock(mu_);
  if (state_ == State::Created) name_ = std::move(name);
}

void Thread::join() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return state_ == State::Finished || (state_ == State::Created && startable_); });
}

bool Thread::joinFor(double seconds) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                      [&] { return state_ == State::Finished || (state_ == State::Created && startable_); });
}

}  // namespace base
