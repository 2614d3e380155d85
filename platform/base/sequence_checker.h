#pragma once

// Checked thread contracts.
//
// A class whose header says "Main thread only" states it in code too: LW_DCHECK_MAIN_THREAD() at the
// top of its constructors and public methods. The main thread is the one RunLoop::isMainThread()
// names (the process's initial thread unless another one claimed it first).
//
// An object that belongs to the sequence that made it (a serial queue's tasks, or else one thread)
// rather than to the main thread holds a per-object checker:
//
//   class Decoder {
//    public:
//     void feed(std::string_view bytes) {
//       LW_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
//       ...
//     }
//    private:
//     LW_SEQUENCE_CHECKER(sequence_);
//   };
//
// The checker binds to the sequence that constructs it: inside a SerialQueue task, to that queue
// (whichever worker runs its later tasks); elsewhere, to the calling thread. LW_DETACH_FROM_SEQUENCE
// unbinds it, and the next check binds it again: for an object made on one sequence and handed to
// another before use.
//
// A failed check prints the file, line, function, the thread it expected and the caller's thread to
// stderr, then aborts. The checks are on wherever NDEBUG is not defined (the debug build the tests run
// with sanitizers, and the ThreadSanitizer build); in release the macros compile to nothing and the
// checker member does not exist.

#include <cstdint>
#include <mutex>

#if defined(NDEBUG)
#define LW_DCHECK_IS_ON() 0
#else
#define LW_DCHECK_IS_ON() 1
#endif

namespace base {

namespace detail {

// The kernel's id of the calling thread.
long currentThreadId();
// The id of the thread RunLoop::isMainThread() is true on.
long mainThreadId();
// The id of the serial queue whose task runs on the calling thread; 0 outside one.
uint64_t currentSerialQueueId();

// Checks that the caller runs on the main thread; reports and aborts otherwise.
void checkMainThread(const char* file, int line, const char* function);

// Prints what was expected and who called, then aborts.
[[noreturn]] void threadCheckFailed(const char* file, int line, const char* function, const char* expected,
                                    long expectedThread, long callingThread);

}  // namespace detail

#if LW_DCHECK_IS_ON()

class SequenceChecker {
 public:
  // Bound to the calling sequence.
  SequenceChecker();
  ~SequenceChecker() = default;
  SequenceChecker(const SequenceChecker&) = delete;
  SequenceChecker& operator=(const SequenceChecker&) = delete;
  // A move takes the binding over (and checks that the source is used on its own sequence).
  SequenceChecker(SequenceChecker&& other);
  SequenceChecker& operator=(SequenceChecker&& other);

  // True on the bound sequence; a detached checker binds to the caller's and answers true.
  bool calledOnValidSequence() const;
  // Unbinds; the next calledOnValidSequence() binds again.
  void detach();

  // The check itself: reports and aborts when called from another sequence.
  void check(const char* file, int line, const char* function) const;

 private:
  struct Binding {
    long thread = 0;        // 0: detached
    uint64_t sequence = 0;  // the serial queue's id, 0 outside one
  };
  static Binding current();
  bool matchesLocked(const Binding& caller) const;

  mutable std::mutex mu_;
  mutable Binding bound_;
};

#else

// Release: nothing is checked and nothing is stored.
class SequenceChecker {
 public:
  bool calledOnValidSequence() const { return true; }
  void detach() {}
  void check(const char*, int, const char*) const {}
};

#endif

}  // namespace base

#if LW_DCHECK_IS_ON()
#define LW_DCHECK_MAIN_THREAD() ::base::detail::checkMainThread(__FILE__, __LINE__, __PRETTY_FUNCTION__)
#define LW_SEQUENCE_CHECKER(name) ::base::SequenceChecker name
#define LW_DCHECK_CALLED_ON_VALID_SEQUENCE(name) (name).check(__FILE__, __LINE__, __PRETTY_FUNCTION__)
#define LW_DETACH_FROM_SEQUENCE(name) (name).detach()
#else
#define LW_DCHECK_MAIN_THREAD() static_cast<void>(0)
#define LW_SEQUENCE_CHECKER(name) static_assert(true, "")
#define LW_DCHECK_CALLED_ON_VALID_SEQUENCE(name) static_cast<void>(0)
#define LW_DETACH_FROM_SEQUENCE(name) static_cast<void>(0)
#endif
