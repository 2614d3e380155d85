/*
 * Implements the checked thread contracts. checkMainThread asks RunLoop whether the caller is the
 * main thread and otherwise hands over to threadCheckFailed, which prints one line and aborts.
 * With checks on, each SequenceChecker keeps a Binding (kernel thread id plus serial queue id)
 * guarded by its own mutex. A zero thread marks it detached, and the next check binds it to the
 * caller. Moves check the source first, then take its binding over and leave the source detached.
 */
#include "platform/base/sequence_checker.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/runloop.h"
#include "platform/base/thread.h"

namespace base {
namespace detail {

void checkMainThread(const char* file, int line, const char* function) {
  if (RunLoop::isMainThread()) return;
  threadCheckFailed(file, line, function, "the main thread", mainThreadId(), currentThreadId());
}

void threadCheckFailed(const char* file, int line, const char* function, const char* expected,
                       long expectedThread, long callingThread) {
  // One write, unbuffered, so the line is whole even when other threads print.
  std::string name = Thread::currentName();
  std::string text = "Thread check failed at " + std::string(file) + ":" + std::to_string(line) + " in " +
                     function + ": expected " + expected + " (thread " + std::to_string(expectedThread) +
                     "), called on thread " + std::to_string(callingThread) +
                     (name.empty() ? std::string() : " \"" + name + "\"") + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace detail

#if LW_DCHECK_IS_ON()

SequenceChecker::Binding SequenceChecker::current() {
  return Binding{detail::currentThreadId(), detail::currentSerialQueueId()};
}

SequenceChecker::SequenceChecker() : bound_(current()) {}

// The source is checked before its mutex is taken because check() locks that same non-recursive
// mutex itself. The new object's mutex is not yet shared, so it needs no lock.
SequenceChecker::SequenceChecker(SequenceChecker&& other) {
  other.check(__FILE__, __LINE__, __PRETTY_FUNCTION__);
  std::lock_guard lock(other.mu_);
  bound_ = other.bound_;
  other.bound_ = Binding{};
}

SequenceChecker& SequenceChecker::operator=(SequenceChecker&& other) {
  if (this == &other) return *this;
  // Both checks run before any lock is held, since each takes a mutex that scoped_lock then takes;
  // scoped_lock locks the pair without ordering deadlock.
  check(__FILE__, __LINE__, __PRETTY_FUNCTION__);
  other.check(__FILE__, __LINE__, __PRETTY_FUNCTION__);
  std::scoped_lock lock(mu_, other.mu_);
  bound_ = other.bound_;
  other.bound_ = Binding{};
  return *this;
}

// The caller must hold mu_; a detached binding is overwritten here. Example: bound {thread 12,
// queue 7} matches caller {13, 7}, but bound {12, 0} rejects {13, 0}.
bool SequenceChecker::matchesLocked(const Binding& caller) const {
  if (bound_.thread == 0) {
    bound_ = caller;
    return true;
  }
  // A serial queue's tasks may run on any worker; outside a queue the thread is the sequence.
  if (bound_.sequence != 0) return caller.sequence == bound_.sequence;
  return caller.thread == bound_.thread;
}

bool SequenceChecker::calledOnValidSequence() const {
  const Binding caller = current();
  std::lock_guard lock(mu_);
  return matchesLocked(caller);
}

void SequenceChecker::detach() {
  std::lock_guard lock(mu_);
  bound_ = Binding{};
}

void SequenceChecker::check(const char* file, int line, const char* function) const {
  const Binding caller = current();
  Binding expected;
  {
    std::lock_guard lock(mu_);
    if (matchesLocked(caller)) return;
    // The binding is copied under the lock so the report is built after the lock is released.
    expected = bound_;
  }
  // For a queue binding the thread shown is the one that bound it, not necessarily the worker now
  // running the queue.
  detail::threadCheckFailed(file, line, function,
                            expected.sequence != 0 ? "the serial queue the object is bound to"
                                                   : "the thread the object is bound to",
                            expected.thread, caller.thread);
}

#endif

}  // namespace base
