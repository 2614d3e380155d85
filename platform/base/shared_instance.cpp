#include "platform/base/shared_instance.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/base/dispatch.h"

namespace base {
namespace {

struct SlotList {
  std::mutex mutex;
  std::vector<detail::SharedInstanceSlot*> slots;  // in the order they first held an instance
};

// Never destroyed: slots with static storage leave the list while the program exits.
SlotList& slotList() {
  static auto& list = *new SlotList;
  return list;
}

// The slots in the reverse of the order in which they first held an instance.
std::vector<detail::SharedInstanceSlot*> slotsLastFirst() {
  std::vector<detail::SharedInstanceSlot*> slots;
  {
    auto& list = slotList();
    std::lock_guard lock(list.mutex);
    slots = list.slots;
  }
  std::reverse(slots.begin(), slots.end());
  return slots;
}

struct EndList {
  std::mutex mutex;
  std::vector<std::function<void()>> ends;  // in the order they were registered
};

// Never destroyed, as the slot list.
EndList& endList() {
  static auto& list = *new EndList;
  return list;
}

// The work that runs outside the exit's reach (detail::ExitHold): how much of it is inside, and whether
// the exit closed the gate. Never destroyed.
struct ExitGate {
  std::mutex mutex;
  std::condition_variable left;
  int inside = 0;
  bool closed = false;
};

ExitGate& exitGate() {
  static auto& gate = *new ExitGate;
  return gate;
}

// Lets no more work in and waits for the work inside to leave (it holds the gate only while it runs
// without blocking).
void closeExitGate() {
  auto& gate = exitGate();
  std::unique_lock lock(gate.mutex);
  gate.closed = true;
  gate.left.wait(lock, [&] { return gate.inside == 0; });
}

// Set when an exit step's deadline passed while its work still ran.
std::atomic<bool> gKeepInstances{false};

// Registered when the first slot enlists (or the first end or exit hold is registered), after the
// static slots were made, so it runs before any of them is destroyed. A function-local static made
// after that point would be destroyed before it runs, while the threads still work: those statics are
// never destroyed (`static auto& x = *new T`, as scripts/check_house.py asks). First the main thread
// is marked gone (a worker waiting to hand a result to it gives up) and the work outside the exit's
// reach is shut out. Then the threads' work ends: a request still opening on the network thread
// would otherwise read the settings while they go. Then the tasks on the background workers end (what
// the parked threads queued there included), as they too may ask for an instance or a slot.
void dropAllAtExit() {
  // The main loop runs nothing more: whatever waits to hand its result there is told so at once.
  detail::endMainHandOversAtExit();
  closeExitGate();
  std::vector<std::function<void()>> ends;
  {
    auto& list = endList();
    std::lock_guard lock(list.mutex);
    ends.swap(list.ends);
  }
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) (*end)();
  if (!detail::waitForGlobalTasksAtExit()) detail::keepInstancesAtExit();
  // Work that outlived its step's deadline may still use an instance: then none goes (the process ends
  // anyway).
  if (gKeepInstances.load()) return;
  for (auto* slot : slotsLastFirst()) slot->dropAtExit();
}

void registerAtExit() {
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(dropAllAtExit); });
}

}  // namespace

namespace detail {

ExitHold::ExitHold() {
  registerAtExit();
  auto& gate = exitGate();
  std::lock_guard lock(gate.mutex);
  if (gate.closed) return;
  ++gate.inside;
  held_ = true;
}

ExitHold::~ExitHold() {
  if (!held_) return;
  auto& gate = exitGate();
  std::lock_guard lock(gate.mutex);
  --gate.inside;
  gate.left.notify_all();
}

void keepInstancesAtExit() {
  gKeepInstances.store(true);
}

void keepForever(std::shared_ptr<void> instance) {
  static auto& kept = *new std::pair<std::mutex, std::vector<std::shared_ptr<void>>>;
  std::lock_guard lock(kept.first);
  kept.second.push_back(std::move(instance));
}

SharedInstanceSlot::~SharedInstanceSlot() {
  if (!enlisted_) return;
  auto& list = slotList();
  std::lock_guard lock(list.mutex);
  std::erase(list.slots, this);
}

void SharedInstanceSlot::enlist() {
  if (enlisted_) return;
  enlisted_ = true;
  registerAtExit();
  auto& list = slotList();
  std::lock_guard lock(list.mutex);
  list.slots.push_back(this);
}

}  // namespace detail

namespace {

void dropRounds(const std::optional<SharedScope>& scope) {
  // Outside the list's lock: dropping an instance runs its destructor and tear-down, which may ask
  // for other shared instances (and make one again: the next round drops it). The slots with static
  // storage outlive every caller; a slot local to a test must not be destroyed while another thread
  // resets.
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    bool dropped = false;
    for (auto* slot : slotsLastFirst()) {
      if (!scope || slot->scope() == *scope) dropped = slot->dropForReset() || dropped;
    }
    if (!dropped) return;
  }
}

}  // namespace

void endAtExit(std::function<void()> end) {
  registerAtExit();
  auto& list = endList();
  std::lock_guard lock(list.mutex);
  list.ends.push_back(std::move(end));
}

void resetSharedInstances() {
  dropRounds(std::nullopt);
}

void resetSharedInstances(SharedScope scope) {
  dropRounds(scope);
}

}  // namespace base
