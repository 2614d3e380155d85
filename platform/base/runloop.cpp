#include "platform/base/runloop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iterator>
#include <new>
#include <span>
#include <unordered_map>

#include "platform/base/sequence_checker.h"
#include "platform/base/timer.h"

namespace base {
namespace {

long currentTid() {
  return static_cast<long>(::syscall(SYS_gettid));
}

// 0 until someone asks which thread is the main one; then fixed for the life of the process.
std::atomic<long> gMainTid{0};

long mainTid() {
  long tid = gMainTid.load();
  if (tid != 0) return tid;
  long initial = static_cast<long>(::getpid());
  gMainTid.compare_exchange_strong(tid, initial);
  return gMainTid.load();
}

// Every live run loop, so that a clock move can wake them all.
struct Registry {
  std::mutex mu;
  std::vector<RunLoop*> loops;
};
Registry& registry() {
  static Registry& r = *new Registry;
  return r;
}

thread_local std::shared_ptr<RunLoop> tCurrentLoop;

std::atomic<detail::SpinBeforeSleepHook> gSpinBeforeSleepHook{nullptr};

// The thread id, asked of the kernel once per thread.
long cachedTid() {
  thread_local const long tid = currentTid();
  return tid;
}

// Interned mode names. Ids are never reused; the table only grows (a process uses a handful of
// modes). Each thread keeps its own copy of the look-ups it made, so the hot paths take no lock.
struct ModeTable {
  std::mutex mu;
  std::unordered_map<std::string, uint32_t> ids;
  std::vector<std::string> names;
  ModeTable() {
    for (const char* name : {kDefaultRunLoopMode, kCommonModes}) {
      ids.emplace(name, static_cast<uint32_t>(names.size()));
      names.emplace_back(name);
    }
  }
};
ModeTable& modeTable() {
  static ModeTable& t = *new ModeTable;
  return t;
}
constexpr uint32_t kDefaultModeId = 0;
constexpr uint32_t kCommonModesId = 1;
// The most descriptors one poll of the kernel reports.
constexpr int kMaxReadyEvents = 64;
// The longest a wait lasts while the epoll set could not be built for want of memory: nothing wakes
// the loop when memory comes back, so it looks again this often.
constexpr int kEpollRetryMs = 10;

int msUntil(double date) {
  if (date >= kDistantFuture) return -1;
  double ms = std::ceil((date - now()) * 1000.0);
  if (ms <= 0) return 0;
  if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(ms);
}

}  // namespace

namespace detail {

void invokeGuarded(const char* what, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "base::RunLoop: %s callback threw: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "base::RunLoop: %s callback threw a non-standard exception\n", what);
  }
}

void setSpinBeforeSleepHookForTesting(SpinBeforeSleepHook hook) {
  gSpinBeforeSleepHook.store(hook, std::memory_order_release);
}

void wakeAllRunLoops() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  for (RunLoop* loop : r.loops) loop->wakeUp();
}

}  // namespace detail

// ---- FdSource ----

std::atomic<uint64_t> gSourceIds{0};

FdSource::FdSource(int fd, unsigned events, Callback callback)
    : fd_(fd),
      id_(++gSourceIds),
      events_(events),
      callback_(std::make_shared<const Callback>(std::move(callback))) {}

std::shared_ptr<FdSource> FdSource::create(int fd, unsigned events, Callback callback) {
  return std::make_shared<FdSource>(fd, events, std::move(callback));
}

void FdSource::setEvents(unsigned events) {
  events_.store(events);
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(mu_);
    loop = loop_.lock();
  }
  if (loop) {
    loop->epollDirty_.store(true);
    loop->wakeUp();
  }
}

void FdSource::invalidate() {
  if (!valid_.exchange(false)) return;
  std::shared_ptr<const Callback> dropped;
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(mu_);
    dropped = std::move(callback_);
    loop = loop_.lock();
  }
  if (loop) loop->forgetSource(this);
}

// ---- RunLoop: identity ----

RunLoop::RunLoop(Passkey) {
  // Room for one poll's answer, made with the loop: a pass adds what is ready without allocating.
  readyEvents_.reserve(kMaxReadyEvents);
  epfd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wakefd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epfd_ < 0 || wakefd_ < 0) {
    std::perror("base::RunLoop: cannot create epoll/eventfd");
    std::abort();
  }
  // Edge-triggered: every write to the counter reports it once, so the loop never reads it back (one
  // system call less per wake-up).
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLET;
  ev.data.fd = wakefd_;
  ::epoll_ctl(epfd_, EPOLL_CTL_ADD, wakefd_, &ev);
  commonModes_.insert(modeId(kDefaultRunLoopMode));
  auto& r = registry();
  std::lock_guard lock(r.mu);
  try {
    r.loops.push_back(this);
  } catch (...) {
    ::close(wakefd_);  // no destructor runs for a loop that was never made
    ::close(epfd_);
    throw;
  }
}

RunLoop::~RunLoop() {
  {
    auto& r = registry();
    std::lock_guard lock(r.mu);
    std::erase(r.loops, this);
  }
  while (PreparedBlock* b = blocksHead_) {
    blocksHead_ = b->next_;
    delete b;
  }
  ::close(wakefd_);
  ::close(epfd_);
}

std::shared_ptr<RunLoop> RunLoop::main() {
  // Created on whichever thread asks first; it belongs to the main thread all the same.
  static const auto& loop = *new const std::shared_ptr<RunLoop>(std::make_shared<RunLoop>(Passkey{}));
  return loop;
}

std::shared_ptr<RunLoop> RunLoop::current() {
  if (!tCurrentLoop) tCurrentLoop = isMainThread() ? main() : std::make_shared<RunLoop>(Passkey{});
  return tCurrentLoop;
}

bool RunLoop::setMainThread() {
  long expected = 0;
  long tid = currentTid();
  gMainTid.compare_exchange_strong(expected, tid);
  return gMainTid.load() == tid;
}

bool RunLoop::isMainThread() {
  return cachedTid() == mainTid();
}

long detail::currentThreadId() {
  return cachedTid();
}

long detail::mainThreadId() {
  return mainTid();
}

// ---- RunLoop: modes ----

RunLoop::ModeId RunLoop::modeId(const std::string& name) {
  // The two modes nearly every call names, known without a look-up.
  if (name == kDefaultRunLoopMode) return kDefaultModeId;
  if (name == kCommonModes) return kCommonModesId;
  thread_local std::unordered_map<std::string, ModeId> cache;
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  auto& t = modeTable();
  ModeId id;
  {
    std::lock_guard lock(t.mu);
    if (auto it = t.ids.find(name); it != t.ids.end()) {
      id = it->second;
    } else {
      // The name first: an id handed out always has one, and is never given to another name.
      id = static_cast<ModeId>(t.names.size());
      t.names.push_back(name);
      try {
        t.ids.emplace(name, id);
      } catch (...) {
        t.names.pop_back();
        throw;
      }
    }
  }
  cache.emplace(name, id);
  return id;
}

std::string RunLoop::modeName(ModeId id) {
  if (id == kDefaultModeId) return kDefaultRunLoopMode;
  if (id == kCommonModesId) return kCommonModes;
  auto& t = modeTable();
  std::lock_guard lock(t.mu);
  return id < t.names.size() ? t.names[id] : std::string();
}

void RunLoop::Modes::insert(ModeId id) {
  if (id < 64) {
    bits_ |= uint64_t{1} << id;
  } else if (!contains(id)) {
    more_.push_back(id);
  }
}

void RunLoop::Modes::erase(ModeId id) {
  if (id < 64) {
    bits_ &= ~(uint64_t{1} << id);
  } else {
    std::erase(more_, id);
  }
}

// ---- RunLoop: registration ----

bool RunLoop::mayClaim(const std::weak_ptr<RunLoop>& owner) const {
  // Compared without a strong reference: the last one to another loop must not go under this loop's
  // lock (that loop's timers and sources would go with it).
  const std::weak_ptr<const RunLoop> self = weak_from_this();
  return owner.expired() || (!owner.owner_before(self) && !self.owner_before(owner));
}

bool RunLoop::inModeLocked(const Modes& modes, ModeId mode) const {
  return modes.contains(mode) || (modes.contains(kCommonModesId) && commonModes_.contains(mode));
}

void RunLoop::perform(std::function<void()> fn, const std::string& mode) {
  performIds(Modes(modeId(mode)), std::move(fn));
}

void RunLoop::perform(std::vector<std::string> modes, std::function<void()> fn) {
  performPrepared(prepareBlock(modes, std::move(fn)));
}

void RunLoop::performWithoutWakeUp(std::function<void()> fn, const std::string& mode) {
  performIds(Modes(modeId(mode)), std::move(fn), false);
}

void RunLoop::performIds(Modes modes, std::function<void()> fn, bool wake) {
  if (!fn || modes.empty()) return;
  link(new PreparedBlock(std::move(modes), std::move(fn)), wake);
}

std::unique_ptr<RunLoop::PreparedBlock> RunLoop::prepareBlock(std::function<void()> fn,
                                                              const std::string& mode) {
  return std::unique_ptr<PreparedBlock>(new PreparedBlock(Modes(modeId(mode)), std::move(fn)));
}

std::unique_ptr<RunLoop::PreparedBlock> RunLoop::prepareBlock(const std::vector<std::string>& modes,
                                                              std::function<void()> fn) {
  Modes ids;
  for (const auto& mode : modes) ids.insert(modeId(mode));
  return std::unique_ptr<PreparedBlock>(new PreparedBlock(std::move(ids), std::move(fn)));
}

void RunLoop::performPrepared(std::unique_ptr<PreparedBlock> block) noexcept {
  if (!block || !block->fn_ || block->modes_.empty()) return;
  link(block.release(), true);
}

void RunLoop::link(PreparedBlock* block, bool wake) noexcept {
  {
    std::lock_guard lock(mu_);
    block->next_ = nullptr;
    if (blocksTail_) {
      blocksTail_->next_ = block;
    } else {
      blocksHead_ = block;
    }
    blocksTail_ = block;
  }
  if (wake) wakeUp();
}

bool RunLoop::hasBlocksLocked(ModeId mode) const {
  for (const PreparedBlock* b = blocksHead_; b; b = b->next_)
    if (inModeLocked(b->modes_, mode)) return true;
  return false;
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) {
  if (!timer || !timer->isValid()) return;
  // What may fail (out of memory) is done before the timer is claimed; the claim and the listing then
  // happen under this loop's lock, the loop's before the timer's, so no other call sees one without
  // the other.
  const ModeId id = modeId(mode);
  {
    std::lock_guard lock(mu_);
    auto it =
        std::find_if(timers_.begin(), timers_.end(), [&](const TimerEntry& e) { return e.timer == timer; });
    if (it != timers_.end()) {
      it->modes.insert(id);  // listed here: this loop owns it
    } else {
      TimerEntry entry{timer, Modes(id)};
      timers_.reserve(timers_.size() + 1);
      std::lock_guard timerLock(timer->mu_);
      if (!mayClaim(timer->loop_)) return;
      // invalidate() may have run since the check above; it then found nothing to forget.
      if (!timer->isValid()) return;
      timer->loop_ = weak_from_this();
      timers_.push_back(std::move(entry));
    }
  }
  wakeUp();
}

void RunLoop::removeTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) {
  std::shared_ptr<Timer> dropped;
  {
    std::lock_guard lock(mu_);
    auto it =
        std::find_if(timers_.begin(), timers_.end(), [&](const TimerEntry& e) { return e.timer == timer; });
    if (it == timers_.end()) return;
    it->modes.erase(modeId(mode));
    if (it->modes.empty()) {
      dropped = std::move(it->timer);
      timers_.erase(it);
    }
  }
}

void RunLoop::forgetTimer(const Timer* timer) {
  std::shared_ptr<Timer> dropped;
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const TimerEntry& e) { return e.timer.get() == timer; });
    if (it == timers_.end()) return;
    dropped = std::move(it->timer);
    timers_.erase(it);
  }
}

bool RunLoop::addSource(const std::shared_ptr<FdSource>& source, const std::string& mode) {
  if (!source || !source->isValid()) return false;
  // As addTimer: the claim and the listing happen together, under this loop's lock, once nothing can
  // fail any more (the map's node is made first).
  const ModeId id = modeId(mode);
  {
    std::lock_guard lock(mu_);
    auto it = sources_.find(source->fd());
    if (it != sources_.end()) {
      if (it->second.source != source) return false;
      it->second.modes.insert(id);  // listed here: this loop owns it
    } else {
      decltype(sources_) node;
      node.emplace(source->fd(), SourceEntry{source, Modes(id)});
      std::lock_guard srcLock(source->mu_);
      if (!mayClaim(source->loop_)) return false;
      if (!source->isValid()) return false;
      source->loop_ = weak_from_this();
      sources_.insert(node.extract(node.begin()));
    }
  }
  epollDirty_.store(true);
  wakeUp();
  return true;
}

void RunLoop::removeSource(const std::shared_ptr<FdSource>& source, const std::string& mode) {
  std::shared_ptr<FdSource> dropped;
  {
    std::lock_guard lock(mu_);
    auto it = sources_.find(source->fd());
    if (it == sources_.end() || it->second.source != source) return;
    it->second.modes.erase(modeId(mode));
    if (it->second.modes.empty()) {
      dropped = std::move(it->second.source);
      sources_.erase(it);
      unwatchLocked(source->fd());
    }
  }
  epollDirty_.store(true);
  wakeUp();
}

void RunLoop::forgetSource(const FdSource* source) {
  std::shared_ptr<FdSource> dropped;
  {
    std::lock_guard lock(mu_);
    auto it = sources_.find(source->fd());
    if (it == sources_.end() || it->second.source.get() != source) return;
    dropped = std::move(it->second.source);
    sources_.erase(it);
    unwatchLocked(source->fd());
  }
  epollDirty_.store(true);
  wakeUp();
}

void RunLoop::addPort(const std::shared_ptr<Port>& port, const std::string& mode) {
  if (!port) return;
  std::lock_guard lock(mu_);
  auto it = std::find_if(ports_.begin(), ports_.end(), [&](const PortEntry& e) { return e.port == port; });
  if (it == ports_.end()) {
    ports_.push_back({port, Modes(modeId(mode))});
  } else {
    it->modes.insert(modeId(mode));
  }
}

void RunLoop::removePort(const std::shared_ptr<Port>& port, const std::string& mode) {
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(ports_.begin(), ports_.end(), [&](const PortEntry& e) { return e.port == port; });
    if (it == ports_.end()) return;
    it->modes.erase(modeId(mode));
    if (it->modes.empty()) ports_.erase(it);
  }
  wakeUp();
}

void RunLoop::addCommonMode(const std::string& mode) {
  {
    std::lock_guard lock(mu_);
    commonModes_.insert(modeId(mode));
  }
  epollDirty_.store(true);
  wakeUp();
}

std::vector<std::string> RunLoop::commonModes() const {
  std::vector<std::string> names;
  Modes common;
  {
    std::lock_guard lock(mu_);
    common = commonModes_;
  }
  common.forEach([&](ModeId id) { names.push_back(modeName(id)); });
  std::sort(names.begin(), names.end());
  return names;
}

// ---- RunLoop: running ----

void RunLoop::wakeUp() {
  // Whatever the caller changed is published before `sleeping_` is read; the loop sets `sleeping_`
  // before it takes its last look (see waitForWork). Both sides use read-modify-write operations on
  // `sleeping_`, which are totally ordered: either the loop's comes later and it sees the change, or
  // ours comes later and we see it sleeping and signal it.
  wakeUps_.fetch_add(1, std::memory_order_release);  // ends a spin before sleep
  if (!sleeping_.fetch_or(0, std::memory_order_seq_cst)) return;
  uint64_t one = 1;
  if (::write(wakefd_, &one, sizeof one) >= 0 || errno != EAGAIN) return;
  // The counter, never read, is full: empty it and signal again (the failed write reported nothing).
  uint64_t value;
  [[maybe_unused]] ssize_t r = ::read(wakefd_, &value, sizeof value);
  [[maybe_unused]] ssize_t w = ::write(wakefd_, &one, sizeof one);
}

void RunLoop::stop() {
  stopRequested_.store(true);
  wakeUp();
}

std::string RunLoop::currentMode() const {
  return modeStack_.empty() ? std::string() : modeName(modeStack_.back());
}

void RunLoop::run() {
  const ModeId mode = modeId(kDefaultRunLoopMode);
  while (runInternal(mode, kDistantFuture, false, false) != RunLoopResult::Stopped) {
  }
}

RunLoopResult RunLoop::runUntil(double date) {
  return runInternal(modeId(kDefaultRunLoopMode), date, false, false);
}

bool RunLoop::runModeUntil(const std::string& mode, const std::function<bool()>& predicate, double deadline) {
  const ModeId id = modeId(mode);
  for (;;) {
    if (predicate()) return true;
    if (now() >= deadline) return false;
    // A stop() ends this run early; the wait goes on.
    runInternal(id, deadline, false, false, &predicate);
  }
}

bool RunLoop::spinUntil(const std::function<bool()>& predicate,
                        std::chrono::steady_clock::time_point deadline, double step) {
  while (std::chrono::steady_clock::now() < deadline)
    if (runModeUntil(kDefaultRunLoopMode, predicate, now() + step)) return true;
  return predicate();
}

RunLoopResult RunLoop::runMode(const std::string& mode, double limitDate, bool returnAfterSourceHandled) {
  return runInternal(modeId(mode), limitDate, returnAfterSourceHandled, true);
}

// The epoll set follows the mode: syncEpoll() rebuilds it whenever the mode differs from the one it
// was built for, so entering or leaving a nested run in another mode needs no flag of its own.
RunLoopResult RunLoop::runInternal(ModeId mode, double limit, bool returnAfterSource, bool finishWhenEmpty,
                                   const std::function<bool()>* until) {
  modeStack_.push_back(mode);
  struct PopMode {
    RunLoop* loop;
    ~PopMode() { loop->modeStack_.pop_back(); }
  } popMode{this};

  for (;;) {
    if (stopRequested_.exchange(false)) return RunLoopResult::Stopped;
    if (finishWhenEmpty) {
      std::lock_guard lock(mu_);
      if (isEmptyLocked(mode)) return RunLoopResult::Finished;
    }
    bool handledSource = runBlocks(mode);
    bool firedTimer = fireTimers(mode);
    // The last pass before the limit asks the kernel for ready descriptors now, and so does a pass
    // that ran blocks or timers when the loop last asked over kBusyPollInterval ago (a loop that
    // work keeps busy still serves its descriptors). Any other pass leaves that to the wait below.
    const bool pollDue =
        (handledSource || firedTimer) && std::chrono::steady_clock::now() - lastPoll_ >= kBusyPollInterval;
    handledSource = dispatchEvents(mode, pollDue || now() >= limit) || handledSource;

    if (stopRequested_.exchange(false)) return RunLoopResult::Stopped;
    if (returnAfterSource && handledSource) return RunLoopResult::HandledSource;
    if (until && (*until)()) return RunLoopResult::HandledSource;
    if (now() >= limit) return RunLoopResult::TimedOut;
    if (handledSource || firedTimer) continue;
    if (finishWhenEmpty) {
      std::lock_guard lock(mu_);
      if (isEmptyLocked(mode)) return RunLoopResult::Finished;
    }
    waitForWork(mode, limit);
  }
}

bool RunLoop::isEmptyLocked(ModeId mode) const {
  for (const auto& e : timers_)
    if (e.timer->isValid() && inModeLocked(e.modes, mode)) return false;
  for (const auto& [fd, e] : sources_)
    if (inModeLocked(e.modes, mode) && !e.source->isIdle()) return false;
  for (const auto& e : ports_)
    if (inModeLocked(e.modes, mode)) return false;
  return !hasBlocksLocked(mode);
}

bool RunLoop::hasSourcesLocked(ModeId mode) const {
  for (const auto& [fd, e] : sources_)
    if (e.source->isValid() && e.source->events() != 0 && !e.source->isIdle() && inModeLocked(e.modes, mode))
      return true;
  return false;
}

double RunLoop::nextTimerDateLocked(ModeId mode) const {
  double next = kDistantFuture;
  for (const auto& e : timers_)
    if (e.timer->isValid() && inModeLocked(e.modes, mode)) next = std::min(next, e.timer->fireDate());
  return next;
}

bool RunLoop::runBlocks(ModeId mode) {
  // The due blocks are unlinked into a list of their own: nothing here allocates, so none taken out
  // can fail to run.
  PreparedBlock* due = nullptr;
  PreparedBlock** dueTail = &due;
  {
    std::lock_guard lock(mu_);
    PreparedBlock* prev = nullptr;
    for (PreparedBlock** at = &blocksHead_; *at;) {
      PreparedBlock* b = *at;
      if (!inModeLocked(b->modes_, mode)) {
        prev = b;
        at = &b->next_;
        continue;
      }
      *at = b->next_;
      if (blocksTail_ == b) blocksTail_ = prev;
      b->next_ = nullptr;
      *dueTail = b;
      dueTail = &b->next_;
    }
  }
  const bool ran = due != nullptr;
  while (due) {
    std::unique_ptr<PreparedBlock> b(due);
    due = b->next_;
    detail::invokeGuarded("performed block", b->fn_);
  }  // each block, captures and all, goes before the next one runs
  return ran;
}

bool RunLoop::fireTimers(ModeId mode) {
  const double t = now();
  struct Due {
    double date;
    uint64_t seq;
    std::shared_ptr<Timer> timer;
  };
  const auto earlier = [](const Due& a, const Due& b) {
    return a.date != b.date ? a.date < b.date : a.seq < b.seq;
  };
  std::vector<Due> due;
  std::optional<Due> first;
  {
    std::lock_guard lock(mu_);
    try {
      for (const auto& e : timers_) {
        double date = e.timer->fireDate();
        if (e.timer->isValid() && date <= t && inModeLocked(e.modes, mode))
          due.push_back({date, e.timer->seq_, e.timer});
      }
    } catch (const std::bad_alloc&) {
      // No memory for the list: this pass fires the earliest due timer alone, found without
      // allocating; the others stay due for the passes that follow. Let out, the bad_alloc would end
      // the run with every due timer left unfired.
      due.clear();
      for (const auto& e : timers_) {
        Due d{e.timer->fireDate(), e.timer->seq_, nullptr};
        if (e.timer->isValid() && d.date <= t && inModeLocked(e.modes, mode) &&
            (!first || earlier(d, *first))) {
          d.timer = e.timer;
          first = std::move(d);
        }
      }
    }
  }
  std::sort(due.begin(), due.end(), earlier);
  const std::span<Due> toFire = first ? std::span<Due>(&*first, 1) : std::span<Due>(due);
  bool fired = false;
  for (auto& entry : toFire) {
    const std::shared_ptr<Timer>& timer = entry.timer;
    // An earlier callback of this pass may have invalidated, moved or unscheduled this one.
    const double scheduledDate = timer->fireDate();
    if (!timer->isValid() || scheduledDate > t) continue;
    {
      std::lock_guard lock(mu_);
      auto it =
          std::find_if(timers_.begin(), timers_.end(), [&](const TimerEntry& e) { return e.timer == timer; });
      if (it == timers_.end() || !inModeLocked(it->modes, mode)) continue;
    }
    auto cb = timer->callback();
    if (!cb || !*cb) continue;
    fired = true;
    detail::invokeGuarded("timer", [&] { (*cb)(*timer); });
    if (!timer->isValid() || timer->fireDate() != scheduledDate) continue;
    if (timer->repeats_) {
      const double interval = timer->interval_;
      const double current = now();
      double next = scheduledDate + interval;
      if (next <= current)
        next = scheduledDate + (std::floor((current - scheduledDate) / interval) + 1) * interval;
      timer->fireDate_.store(next);
    } else {
      timer->invalidate();
    }
  }
  return fired;
}

// Taken out of the epoll set as soon as a source goes, while its descriptor is still open: once the
// descriptor is closed, the set can no longer be told about it.
void RunLoop::unwatchLocked(int fd) {
  if (watched_.erase(fd)) ::epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
}

bool RunLoop::syncEpoll(ModeId mode) {
  if (!epollDirty_.exchange(false) && syncedMode_ == mode) return true;
  syncedMode_ = mode;
  std::lock_guard lock(mu_);
  const auto wantedBits = [&](const SourceEntry& e) -> uint32_t {
    if (!e.source->isValid() || !inModeLocked(e.modes, mode)) return 0;
    unsigned ev = e.source->events();
    return ((ev & FdSource::kRead) ? EPOLLIN : 0u) | ((ev & FdSource::kWrite) ? EPOLLOUT : 0u);
  };
  std::map<int, Watch>& wanted = wanted_;
  wanted.clear();
  for (const auto& [fd, e] : sources_) {
    uint32_t bits = wantedBits(e);
    if (bits == 0) continue;
    try {
      wanted[fd] = {e.source->id_, bits};
    } catch (const std::bad_alloc&) {
      // No memory to list what to watch: what this mode adds waits for the next try. What the set
      // holds that this mode does not watch goes now, found without allocating: a descriptor ready
      // in another mode would end every wait at once, and this run serves none of it.
      for (auto it = watched_.begin(); it != watched_.end();) {
        auto s = sources_.find(it->first);
        if (s != sources_.end() && s->second.source->id_ == it->second.sourceId &&
            wantedBits(s->second) != 0) {
          ++it;
          continue;
        }
        ::epoll_ctl(epfd_, EPOLL_CTL_DEL, it->first, nullptr);
        it = watched_.erase(it);
      }
      epollDirty_ = true;
      return false;
    }
  }
  for (auto it = watched_.begin(); it != watched_.end();) {
    auto w = wanted.find(it->first);
    if (w == wanted.end() || w->second.sourceId != it->second.sourceId) {
      ::epoll_ctl(epfd_, EPOLL_CTL_DEL, it->first, nullptr);  // EBADF/ENOENT: gone with its descriptor
      it = watched_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [fd, want] : wanted) {
    auto it = watched_.find(fd);
    if (it != watched_.end() && it->second.bits == want.bits) continue;
    epoll_event ev{};
    ev.events = want.bits;
    ev.data.fd = fd;
    int rc = ::epoll_ctl(epfd_, it == watched_.end() ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev);
    if (rc < 0 && errno == EEXIST) rc = ::epoll_ctl(epfd_, EPOLL_CTL_MOD, fd, &ev);
    if (rc < 0 && errno == ENOENT) rc = ::epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev);
    if (rc < 0) {
      std::fprintf(stderr, "base::RunLoop: cannot watch fd %d: errno %d\n", fd, errno);
      watched_.erase(fd);
      continue;
    }
    try {
      watched_[fd] = want;
    } catch (const std::bad_alloc&) {
      // Watched but not listed: the next pass lists it (adding it again meets EEXIST, then modifies).
      epollDirty_ = true;
    }
  }
  return true;
}

int RunLoop::epollWait(int timeoutMs) {
  epoll_event events[kMaxReadyEvents];
  int n = ::epoll_wait(epfd_, events, kMaxReadyEvents, timeoutMs);
  lastPoll_ = std::chrono::steady_clock::now();
  if (n < 0) return 0;  // EINTR
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (events[i].data.fd != wakefd_) {
      int fd = events[i].data.fd;
      uint32_t bits = events[i].events;
      readyEvents_.emplace_back(fd, bits);
    }
    ++count;
  }
  return count;
}

bool RunLoop::dispatchEvents(ModeId mode, bool poll) {
  syncEpoll(mode);
  if (readyEvents_.empty() && poll) epollWait(0);
  // Taken out onto the stack, so the list keeps its room for the next poll (a nested run's, from a
  // callback below, too); what does not fit waits for the next pass.
  std::pair<int, uint32_t> ready[kMaxReadyEvents];
  const size_t count = std::min(readyEvents_.size(), std::size(ready));
  std::copy_n(readyEvents_.begin(), count, ready);
  readyEvents_.erase(readyEvents_.begin(), readyEvents_.begin() + static_cast<std::ptrdiff_t>(count));
  bool handled = false;
  for (const auto& [fd, bits] : std::span(ready, count)) {
    std::shared_ptr<FdSource> source;
    {
      std::lock_guard lock(mu_);
      auto it = sources_.find(fd);
      if (it == sources_.end() || !inModeLocked(it->second.modes, mode)) continue;
      source = it->second.source;
    }
    unsigned wantedEvents = source->events();
    unsigned readyEvents = 0;
    if (bits & (EPOLLERR | EPOLLHUP)) readyEvents = wantedEvents;
    if (bits & EPOLLIN) readyEvents |= FdSource::kRead;
    if (bits & EPOLLOUT) readyEvents |= FdSource::kWrite;
    readyEvents &= wantedEvents;
    if (readyEvents == 0 || !source->isValid()) continue;
    std::shared_ptr<const FdSource::Callback> cb;
    {
      std::lock_guard lock(source->mu_);
      cb = source->callback_;
    }
    if (!cb || !*cb) continue;
    handled = true;
    detail::invokeGuarded("fd source", [&] { (*cb)(readyEvents); });
  }
  return handled;
}

namespace {
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}
}  // namespace

void RunLoop::setSpinBeforeSleep(double seconds) {
  spinNanos_.store(seconds > 0 ? static_cast<int64_t>(seconds * 1e9) : 0, std::memory_order_relaxed);
}

// Only while no descriptor is watched but idle ones (the spin asks nothing of the kernel, so a reply
// on a socket would wait for it to end), and never past the limit or the next timer.
void RunLoop::spinBeforeSleep(ModeId mode, double limit) {
  const int64_t spin = spinNanos_.load(std::memory_order_relaxed);
  if (spin <= 0 || usingVirtualClock()) return;
  if (auto hook = gSpinBeforeSleepHook.load(std::memory_order_acquire)) hook(*this);
  // A block or stop() posted since runBlocks() counted its wake-up before this load: it is seen by
  // the checks below, and anything posted later moves the count.
  const uint64_t seen = wakeUps_.load(std::memory_order_acquire);
  if (stopRequested_.load()) return;
  double next;
  {
    std::lock_guard lock(mu_);
    if (hasSourcesLocked(mode)) return;
    if (hasBlocksLocked(mode)) return;
    next = std::min(limit, nextTimerDateLocked(mode));
  }
  const double left = std::min(static_cast<double>(spin) * 1e-9, next - now());
  if (left <= 0) return;
  // Spins that keep ending at their limit cost more than the wake-ups they might save: after each one
  // in a row the loop sleeps at once for twice as many turns as before (1, 3, 7, ... at most
  // kMaxSpinSkips), until a spin is answered again.
  if (spinSkips_ > 0) {
    --spinSkips_;
    return;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(left);
  for (int i = 1; wakeUps_.load(std::memory_order_acquire) == seen; ++i) {
    if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) {
      spinBackoff_ = std::min(2 * spinBackoff_ + 1, kMaxSpinSkips);
      spinSkips_ = spinBackoff_;
      return;
    }
    cpuRelax();
  }
  spinBackoff_ = 0;
}

void RunLoop::waitForWork(ModeId mode, double limit) {
  spinBeforeSleep(mode, limit);
  // From here on other threads signal the eventfd (wakeUp); everything they changed before they
  // looked at `sleeping_` is seen by the checks below.
  sleeping_.exchange(1, std::memory_order_seq_cst);
  struct Awake {
    std::atomic<unsigned>& sleeping;
    ~Awake() { sleeping.store(0, std::memory_order_relaxed); }
  } awake{sleeping_};
  double next;
  bool hasSources;
  {
    std::lock_guard lock(mu_);
    // A block queued since runBlocks() may have had its wake-up drained by the poll that followed.
    if (hasBlocksLocked(mode)) return;
    next = std::min(limit, nextTimerDateLocked(mode));
    hasSources = hasSourcesLocked(mode);
  }
  if (stopRequested_.load()) return;
  // A set left unbuilt for want of memory is tried again after a short wait at most.
  const bool synced = syncEpoll(mode);
  const auto capped = [synced](int ms) {
    return synced || (ms >= 0 && ms <= kEpollRetryMs) ? ms : kEpollRetryMs;
  };
  if (!usingVirtualClock()) {
    epollWait(capped(msUntil(next)));
    return;
  }
  if (!detail::isVirtualClockDriver()) {
    // Virtual time moves only when the driving loop or the test moves it, and that wakes us.
    if (next > now()) epollWait(capped(-1));
    return;
  }
  // The driving loop: give real descriptors a chance first, then jump to the next thing due.
  int settleMs = hasSources ? static_cast<int>(std::ceil(VirtualClock::settleTime() * 1000.0)) : 0;
  if (epollWait(settleMs) > 0) return;
  if (next < kDistantFuture) {
    detail::advanceVirtualClockTo(next);
  } else {
    epollWait(capped(-1));
  }
}

}  // namespace base
