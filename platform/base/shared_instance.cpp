#include "platform/base/shared_instance.h"

#include <algorithm>
#include <vector>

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

}  // namespace

namespace detail {

SharedInstanceSlot::~SharedInstanceSlot() {
  if (!enlisted_) return;
  auto& list = slotList();
  std::lock_guard lock(list.mutex);
  std::erase(list.slots, this);
}

void SharedInstanceSlot::enlist() {
  if (enlisted_) return;
  enlisted_ = true;
  auto& list = slotList();
  std::lock_guard lock(list.mutex);
  list.slots.push_back(this);
}

}  // namespace detail

void resetSharedInstances() {
  std::vector<detail::SharedInstanceSlot*> slots;
  {
    auto& list = slotList();
    std::lock_guard lock(list.mutex);
    slots = list.slots;
  }
  // Outside the list's lock: dropping an instance runs its destructor and tear-down, which may ask
  // for other shared instances. The slots with static storage outlive every caller; a slot local to a
  // test must not be destroyed while another thread resets.
  std::for_each(slots.rbegin(), slots.rend(), [](detail::SharedInstanceSlot* slot) { slot->dropForReset(); });
}

}  // namespace base
