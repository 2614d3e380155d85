/*
 * Exercises key-value observing through a class with one int property whose setter announces each
 * change before and after storing it. Observers register under a key with an owner pointer and a
 * callback. The tests expect that those flagged to hear early also get the before-notice, that all
 * get the after-notice in registration order, and that changes to other keys reach none of them.
 */
#include "platform/base/key_value_observing.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// An object with one observable property, "count".
class Counter : public KeyValueObservable {
 public:
  void setCount(int value) {
    // Sent before the store, so an early observer sees the old value with no new one, and heard
    // prints no arrow.
    willChangeValueForKey("count", count_);
    // Saved because the next line overwrites count_, and the after-notice needs both values.
    const int old = count_;
    count_ = value;
    didChangeValueForKey("count", old, count_);
  }

 private:
  int count_ = 0;
};

// For a change from 0 to 5 this gives "count will 0" for the before-notice and "count did 0->5"
// after.
std::string heard(const KeyValueChange& c) {
  return c.key + (c.prior ? " will " : " did ") + std::to_string(std::any_cast<int>(c.oldValue)) +
         (c.newValue.has_value() ? "->" + std::to_string(std::any_cast<int>(c.newValue)) : "");
}

TEST(KeyValueObservingTest, ObserversHearTheChangesOfTheirKeyWithOldAndNewValues) {
  Counter counter;
  std::vector<std::string> log;
  auto plain = std::make_shared<int>(1), prior = std::make_shared<int>(2), other = std::make_shared<int>(3);
  counter.addObserver(plain, "count", [&](const KeyValueChange& c) { log.push_back("plain " + heard(c)); });
  counter.addObserver(
      prior, "count", [&](const KeyValueChange& c) { log.push_back("prior " + heard(c)); }, true);
  counter.addObserver(other, "size", [&](const KeyValueChange& c) { log.push_back("other " + heard(c)); });
  EXPECT_TRUE(counter.hasObservers("count"));
  counter.setCount(5);
  // The early observer's before-notice comes first, then the after-notices in registration order;
  // "other" watches "size" and is silent.
  EXPECT_EQ(log,
            (std::vector<std::string>{"prior count will 0", "plain count did 0->5", "prior count did 0->5"}));

  // Removed for its key, or gone: not called again.
  log.clear();
  counter.removeObserver(plain.get(), "count");
  // Releasing the owner alone ends this observer, and hasObservers below no longer counts it.
  prior.reset();
  counter.setCount(6);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(counter.hasObservers("count"));
}

TEST(KeyValueObservingTest, AnObserverRemovedDuringADeliveryIsNotCalledAfterwards) {
  Counter counter;
  std::vector<std::string> log;
  auto first = std::make_shared<int>(1), second = std::make_shared<int>(2), late = std::make_shared<int>(3);
  counter.addObserver(first, "count", [&](const KeyValueChange&) {
    log.push_back("first");
    // The one-argument form drops second for every key, so second misses even the change being
    // delivered now.
    counter.removeObserver(second.get());
    counter.addObserver(late, "count", [&](const KeyValueChange&) { log.push_back("late"); });
  });
  counter.addObserver(second, "count", [&](const KeyValueChange&) { log.push_back("second"); });
  counter.setCount(1);
  EXPECT_EQ(log, std::vector<std::string>{"first"}) << "one added during a delivery hears the next change";
  log.clear();
  counter.removeObserver(first.get());
  counter.setCount(2);
  EXPECT_EQ(log, std::vector<std::string>{"late"});
}

}  // namespace
}  // namespace base
