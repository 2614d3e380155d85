#include "platform/base/shared_instance.h"

#include <algorithm>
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

// Registered when the first slot enlists (or the first end is registered), after the static slots
// were made, so it runs before any of them is destroyed. The threads' work ends first: a request
// still opening on the network thread would otherwise read the settings while they go. Then the tasks
// on the background workers end (what the parked threads queued there included), as they too may ask
// for an instance or a slot.
void dropAllAtExit() {
  std::vector<std::function<void()>> ends;
  {
    auto& list = endList();
    std::lock_guard lock(list.mutex);
    ends.swap(list.ends);
  }
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) (*end)();
  detail::waitForGlobalTasksAtExit();
  for (auto* slot : slotsLastFirst()) slot->dropAtExit();
}

void registerAtExit() {
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(dropAllAtExit); });
}

}  // namespace

namespace detail {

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
