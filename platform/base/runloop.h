#pragma once

// The run loop: one per thread, delivering timers, file-descriptor readiness and blocks performed on it
// from other threads, all on its own thread.
//
// Modes. Every timer, source, port and block is registered for one or more named modes; a run of the
// loop names one mode and delivers only what is registered for it. kDefaultRunLoopMode is the usual
// mode. Registering for kCommonModes means "every mode in the loop's common set"; the common set holds
// kDefaultRunLoopMode and whatever addCommonMode() adds later (items already registered for the common
// modes then show up in the new mode too).
//
// Callback contract. All callbacks (timers, descriptor sources, performed blocks) run on the thread that
// owns the loop, inside runMode()/runUntil()/run(), never while a lock of the loop is held, so a callback
// may add or remove timers and sources, stop the loop or run it again in another mode. In one pass the
// loop runs the queued blocks for the mode (FIFO), then the due timers (by fire date, ties in creation
// order), then the ready descriptors. After a source, timer or port is removed or invalidated on the
// loop's thread, its callback is not called again; removal from another thread cannot interrupt a
// callback that is already running. A callback that throws is caught and logged to stderr; no exception
// leaves the loop.
//
// Thread safety. current(), main(), stop(), wakeUp(), perform() and all add/remove methods may be called
// from any thread. The run methods must be called only on the loop's own thread.
//
// The main loop belongs to the main thread: the process's initial thread, unless another thread called
// RunLoop::setMainThread() before anything asked which thread is the main one. dispatchMain() and
// OperationQueue::mainQueue() deliver onto it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>  // kept for includers that relied on it
#include <string>
#include <vector>

#include "platform/base/clock.h"

namespace base {

inline constexpr const char* kDefaultRunLoopMode = "DefaultMode";
inline constexpr const char* kCommonModes = "CommonModes";

enum class RunLoopResult {
  Finished = 1,       // the mode has no timers, sources, ports or blocks queued for it
  Stopped = 2,        // stop() was called
  TimedOut = 3,       // the limit date passed
  HandledSource = 4,  // a descriptor source or a performed block ran (returnAfterSourceHandled)
};

class RunLoop;
class Timer;

// Watches one file descriptor for readability and/or writability (level-triggered). The callback gets
// the ready events (kRead | kWrite); an error or hang-up on the descriptor is reported as every event
// the source asked for, so the reader sees EOF or the error from read(). Use non-blocking descriptors:
// readiness may be spurious. Remove the source before closing the descriptor.
class FdSource {
 public:
  enum : unsigned { kRead = 1, kWrite = 2 };
  using Callback = std::function<void(unsigned events)>;

  static std::shared_ptr<FdSource> create(int fd, unsigned events, Callback callback);

  int fd() const { return fd_; }
  unsigned events() const { return events_.load(); }
  // Changes the events watched; takes effect on the next pass of the loop. Any thread.
  void setEvents(unsigned events);
  // Removes the source from its loop for good.
  void invalidate();
  bool isValid() const { return valid_.load(); }
  // An idle source (a kept-alive socket nobody uses yet) is watched and called back like any other,
  // but it is no work the loop waits for: it keeps no mode from running dry (runMode() returns
  // Finished), does not stop the spin before sleep, and a virtual clock does not wait for it before
  // it moves on. Any thread.
  void setIdle(bool idle) { idle_.store(idle); }
  bool isIdle() const { return idle_.load(); }

  FdSource(int fd, unsigned events, Callback callback);

 private:
  friend class RunLoop;
  const int fd_;
  const uint64_t id_;
  std::atomic<unsigned> events_;
  std::atomic<bool> valid_{true};
  std::atomic<bool> idle_{false};
  std::mutex mu_;
  std::shared_ptr<const Callback> callback_;
  std::weak_ptr<RunLoop> loop_;
};

// A source that never fires. A port registered in a mode keeps runMode() in that mode from returning
// Finished.
class Port {};

class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  // The calling thread's loop, created on first use.
  static std::shared_ptr<RunLoop> current();
  // The main thread's loop (it may be asked for from any thread).
  static std::shared_ptr<RunLoop> main();
  // Claims the main thread for the calling thread. Returns true if the caller is (now) the main
  // thread, false if another thread already is.
  static bool setMainThread();
  static bool isMainThread();

  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Runs the default mode until stop(). Never returns on its own, even with nothing registered.
  void run();
  // Runs the default mode until `date` passes or stop() is called; sleeps until the date even with
  // nothing registered. Returns TimedOut or Stopped.
  RunLoopResult runUntil(double date);
  // Runs `mode` once: until the limit date, stop(), the mode having nothing registered (checked before
  // and after each pass) or, when `returnAfterSourceHandled`, until a source or block has run. A limit
  // in the past makes one non-blocking pass.
  RunLoopResult runMode(const std::string& mode, double limitDate, bool returnAfterSourceHandled = false);
  // Runs `mode` until `predicate` holds or the date `deadline` (process clock) passes; returns whether
  // the predicate held. The predicate is checked first (true at once runs nothing) and after every
  // pass of the loop, whatever ran in it (a block, a timer, a descriptor source) or when a wakeUp()
  // alone woke it, so the wait ends in the pass that makes its condition true. The deadline ends it
  // even while nothing happens; the mode running dry does not (a block performed into the mode from
  // another thread may still come). A stop() ends only the pass it interrupts (the innermost run),
  // not the wait. Under a VirtualClock on the driving thread, time jumps to the deadline once nothing
  // is left to do. Loop thread only.
  //
  // Every synchronous wait on a run loop goes through this: never loop on
  // runMode(mode, kDistantFuture, true), which a fired timer does not end.
  bool runModeUntil(const std::string& mode, const std::function<bool()>& predicate, double deadline);
  // Waits like runModeUntil() in the default mode, in turns of at most `step` seconds on the process
  // clock, until `predicate` holds or the real-time `deadline` passes. The way tests and tools wait
  // for something asynchronous: under a VirtualClock each turn moves the clock by at most `step`,
  // while the deadline is real time, so a wait never hangs. Loop thread only.
  bool spinUntil(const std::function<bool()>& predicate, std::chrono::steady_clock::time_point deadline,
                 double step = 0.01);
  // The same with a deadline `timeout` of real time from now.
  bool spinUntil(const std::function<bool()>& predicate,
                 std::chrono::duration<double> timeout = std::chrono::seconds(10), double step = 0.01) {
    return spinUntil(predicate,
                     std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout),
                     step);
  }
  // Makes the innermost run of this loop return Stopped. If the loop is not running, the next run
  // returns Stopped at once (so a stop racing with the start of run() is not lost).
  void stop();
  // Wakes the loop from its wait so that it takes another pass.
  void wakeUp();
  // Before the loop blocks in poll with no descriptor to watch (idle ones aside), it first waits up
  // to `seconds` of real time for a wakeUp() (a perform, a stop, a new timer...) by watching memory,
  // without system calls. For a loop that other threads hand short jobs at a close pace (the network
  // thread): a job that comes within that time needs no signal and costs the loop no sleep. Spins
  // that end at their limit make the loop skip the next ones (more after each such spin in a row), so
  // a loop whose jobs come further apart stops spending that time. 0 (the default) blocks at once.
  void setSpinBeforeSleep(double seconds);
  // The mode of the innermost run, empty when not running. Loop thread only.
  std::string currentMode() const;

  // Queues `fn` to run on the loop's thread in the given mode(s), FIFO, and wakes the loop.
  void perform(std::function<void()> fn, const std::string& mode = kCommonModes);
  void perform(std::vector<std::string> modes, std::function<void()> fn);
  // Queues `fn` like perform() but leaves the loop asleep: for a thread that hands over a burst of
  // blocks and then calls wakeUp() once. The block keeps its place in the FIFO; only when it runs
  // may be later.
  void performWithoutWakeUp(std::function<void()> fn, const std::string& mode = kCommonModes);
  // A block made ahead (all its allocation done), for work that is handed to the loop after it was
  // accepted elsewhere: performPrepared() then queues it like perform() without allocating, and
  // cannot fail. The loop owns it from then on.
  class PreparedBlock;
  static std::unique_ptr<PreparedBlock> prepareBlock(std::function<void()> fn,
                                                     const std::string& mode = kCommonModes);
  static std::unique_ptr<PreparedBlock> prepareBlock(const std::vector<std::string>& modes,
                                                     std::function<void()> fn);
  void performPrepared(std::unique_ptr<PreparedBlock> block) noexcept;

  // A timer belongs to the first loop it is added to; adding it to another loop is ignored.
  void addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode);
  void removeTimer(const std::shared_ptr<Timer>& timer, const std::string& mode);
  // Returns false (and does nothing) if another source of this loop watches the same descriptor or the
  // source belongs to another loop.
  bool addSource(const std::shared_ptr<FdSource>& source, const std::string& mode);
  void removeSource(const std::shared_ptr<FdSource>& source, const std::string& mode);
  void addPort(const std::shared_ptr<Port>& port, const std::string& mode);
  void removePort(const std::shared_ptr<Port>& port, const std::string& mode);

  void addCommonMode(const std::string& mode);
  std::vector<std::string> commonModes() const;

 private:
  struct Passkey {};

 public:
  explicit RunLoop(Passkey);

 private:
  friend class Timer;
  friend class FdSource;

  // Mode names are interned once into small process-wide ids, so a pass of the loop compares
  // integers, not strings.
  using ModeId = uint32_t;
  static ModeId modeId(const std::string& name);
  static std::string modeName(ModeId id);

  // A set of mode ids: a bit mask for the first 64 ids, a list for the rest.
  class Modes {
   public:
    Modes() = default;
    explicit Modes(ModeId id) { insert(id); }
    bool contains(ModeId id) const {
      if (id < 64) return (bits_ >> id) & 1u;
      for (ModeId m : more_)
        if (m == id) return true;
      return false;
    }
    void insert(ModeId id);
    void erase(ModeId id);
    bool empty() const { return bits_ == 0 && more_.empty(); }
    template <class F>
    void forEach(F&& f) const {
      for (ModeId id = 0; id < 64; ++id)
        if ((bits_ >> id) & 1u) f(id);
      for (ModeId m : more_) f(m);
    }

   private:
    uint64_t bits_ = 0;
    std::vector<ModeId> more_;
  };
  struct TimerEntry {
    std::shared_ptr<Timer> timer;
    Modes modes;
  };
  struct SourceEntry {
    std::shared_ptr<FdSource> source;
    Modes modes;
  };
  struct PortEntry {
    std::shared_ptr<Port> port;
    Modes modes;
  };
  void performIds(Modes modes, std::function<void()> fn, bool wake = true);
  void link(PreparedBlock* block, bool wake) noexcept;
  bool hasBlocksLocked(ModeId mode) const;
  // `until`, when given, ends the run (HandledSource) after any pass in which it holds.
  RunLoopResult runInternal(ModeId mode, double limit, bool returnAfterSource, bool finishWhenEmpty,
                            const std::function<bool()>* until = nullptr);
  // Whether a timer or source whose loop is `owner` may be listed here: it has none (or that loop is
  // gone), or it is this one.
  bool mayClaim(const std::weak_ptr<RunLoop>& owner) const;
  bool inModeLocked(const Modes& modes, ModeId mode) const;
  bool isEmptyLocked(ModeId mode) const;
  bool hasSourcesLocked(ModeId mode) const;
  double nextTimerDateLocked(ModeId mode) const;
  bool runBlocks(ModeId mode);
  bool fireTimers(ModeId mode);
  bool dispatchEvents(ModeId mode, bool poll);
  void spinBeforeSleep(ModeId mode, double limit);
  void waitForWork(ModeId mode, double limit);
  int epollWait(int timeoutMs);
  // Brings the epoll set in line with `mode`. False when memory ran out before it could (then it
  // watches nothing outside the mode, and the next call tries again).
  bool syncEpoll(ModeId mode);
  void forgetTimer(const Timer* timer);
  void forgetSource(const FdSource* source);
  void unwatchLocked(int fd);

  int epfd_ = -1;
  int wakefd_ = -1;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> epollDirty_{true};
  // True while the loop thread is about to wait or waiting for work: only then does wakeUp() need
  // to signal it. Set before the loop's last look at its queues, cleared once it is awake.
  std::atomic<unsigned> sleeping_{0};  // 1 while the loop may block in poll; see wakeUp()
  std::atomic<uint64_t> wakeUps_{0};   // wakeUp() calls ever made: the spin before sleep watches it
  std::atomic<int64_t> spinNanos_{0};

  mutable std::mutex mu_;
  std::vector<TimerEntry> timers_;
  std::map<int, SourceEntry> sources_;
  std::vector<PortEntry> ports_;
  // The queued blocks, FIFO, linked through the blocks themselves.
  PreparedBlock* blocksHead_ = nullptr;
  PreparedBlock* blocksTail_ = nullptr;
  Modes commonModes_;

  // What the epoll set holds: descriptor -> (source id, events). Guarded by mu_.
  struct Watch {
    uint64_t sourceId;
    uint32_t bits;
  };
  std::map<int, Watch> watched_;

  // Loop thread only.
  std::vector<ModeId> modeStack_;
  std::optional<ModeId> syncedMode_;
  std::chrono::steady_clock::time_point lastPoll_{};
  static constexpr std::chrono::microseconds kBusyPollInterval{500};
  // The spin before sleep's back-off (see spinBeforeSleep): turns left to sleep at once, and how
  // many the next spin that ends at its limit makes.
  static constexpr unsigned kMaxSpinSkips = 63;
  unsigned spinSkips_ = 0;
  unsigned spinBackoff_ = 0;
  std::vector<std::pair<int, uint32_t>> readyEvents_;
  std::map<int, Watch> wanted_;  // scratch for syncEpoll
};

class RunLoop::PreparedBlock {
 private:
  friend class RunLoop;
  PreparedBlock(Modes modes, std::function<void()> fn) : modes_(std::move(modes)), fn_(std::move(fn)) {}
  Modes modes_;
  std::function<void()> fn_;
  PreparedBlock* next_ = nullptr;
};

namespace detail {
// Test hook: when set, called on a loop's thread as its spin before sleep begins, before it takes
// the wake-up count the spin watches (the window in which a perform() or stop() from another thread
// must still end the spin). Set it only while no loop spins.
using SpinBeforeSleepHook = void (*)(RunLoop& loop);
void setSpinBeforeSleepHookForTesting(SpinBeforeSleepHook hook);
// Wakes every run loop of the process (the clock moved).
void wakeAllRunLoops();
// Runs `fn`, catching and logging anything it throws.
void invokeGuarded(const char* what, const std::function<void()>& fn);
}  // namespace detail

}  // namespace base
