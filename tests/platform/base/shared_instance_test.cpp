#include "platform/base/shared_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

struct Thing {
  int id;
};

// Two process-wide slots in the order that made the exit unsafe: the static slots go last declared
// first, so the peeked one was destroyed before the instance that looks at it in its destructor.
struct Watcher;
constinit SharedInstance<Watcher> gWatcherSlot;
constinit SharedInstance<Thing> gPeekedSlot;
struct Watcher {
  ~Watcher() {
    if (auto thing = gPeekedSlot.peek()) thing->id = 0;
  }
};

TEST(SharedInstance, MadeOnceResetAndReplaced) {
  SharedInstance<Thing> slot;
  EXPECT_EQ(slot.peek(), nullptr);
  std::atomic<int> made{0};
  auto make = [&] { return std::make_shared<Thing>(Thing{++made}); };
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<Thing>> got(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { got[i] = slot.get(make); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(made, 1);
  for (const auto& g : got) EXPECT_EQ(g, got[0]);

  auto old = slot.reset();
  EXPECT_EQ(old, got[0]) << "reset hands back the instance it drops";
  EXPECT_EQ(slot.peek(), nullptr);
  EXPECT_EQ(slot.get(make)->id, 2);

  auto replacement = std::make_shared<Thing>(Thing{9});
  EXPECT_EQ(slot.set(replacement)->id, 2);
  EXPECT_EQ(slot.get(make), replacement);
  EXPECT_EQ(made, 2);
}

// One reset drops every slot that holds an instance, the one made last first, and runs each slot's
// tear-down; slots that never held one, and slots already gone, are left alone.
std::vector<std::string> gTornDown;
constinit SharedInstance<Thing> gFirst{
    [](Thing& t) { gTornDown.push_back("first " + std::to_string(t.id)); }};
constinit SharedInstance<Thing> gSecond{
    [](Thing& t) { gTornDown.push_back("second " + std::to_string(t.id)); }};
constinit SharedInstance<Thing> gNeverUsed{[](Thing&) { gTornDown.push_back("never used"); }};

TEST(SharedInstance, OneResetDropsEveryInstanceLastMadeFirstAndTearsEachDown) {
  {
    SharedInstance<Thing> gone;
    gone.set(std::make_shared<Thing>(Thing{7}));
  }
  gFirst.get([] { return std::make_shared<Thing>(Thing{1}); });
  gSecond.set(std::make_shared<Thing>(Thing{2}));
  SharedInstance<Thing> untorn;
  auto kept = untorn.get([] { return std::make_shared<Thing>(Thing{3}); });

  resetSharedInstances();
  EXPECT_EQ(gFirst.peek(), nullptr);
  EXPECT_EQ(gSecond.peek(), nullptr);
  EXPECT_EQ(untorn.peek(), nullptr);
  EXPECT_EQ(kept->id, 3) << "whoever holds a dropped instance keeps it";
  EXPECT_EQ(gTornDown, (std::vector<std::string>{"second 2", "first 1"}));

  // A slot made again is dropped again by the next reset; reset() alone tears down too.
  gFirst.get([] { return std::make_shared<Thing>(Thing{4}); });
  gTornDown.clear();
  resetSharedInstances();
  EXPECT_EQ(gFirst.peek(), nullptr);
  gSecond.set(std::make_shared<Thing>(Thing{5}));
  EXPECT_EQ(gSecond.reset()->id, 5);
  EXPECT_EQ(gTornDown, (std::vector<std::string>{"first 4", "second 5"}));
}

// A restart of the app drops the app's slots and keeps the phone's; a full reset drops both. A slot
// that a tear-down step makes again is dropped again by the same reset.
constinit SharedInstance<Thing> gPhoneSlot{SharedScope::kPlatform};
constinit SharedInstance<Thing> gAppSlot;
constinit SharedInstance<Thing> gRemadeSlot;
constinit SharedInstance<Thing> gRemakingSlot{[](Thing&) { gRemadeSlot.get(); }};

TEST(SharedInstance, AnAppResetKeepsThePlatformsSlotsAFullResetDropsThemToo) {
  gPhoneSlot.set(std::make_shared<Thing>(Thing{1}));
  gAppSlot.set(std::make_shared<Thing>(Thing{2}));
  gRemakingSlot.get();  // dropped after the other: its tear-down makes the one dropped before it again
  gRemadeSlot.get();

  resetSharedInstances(SharedScope::kApp);
  EXPECT_EQ(gAppSlot.peek(), nullptr);
  EXPECT_EQ(gRemadeSlot.peek(), nullptr) << "made again while the reset ran";
  ASSERT_NE(gPhoneSlot.peek(), nullptr);
  EXPECT_EQ(gPhoneSlot.peek()->id, 1);

  resetSharedInstances(SharedScope::kPlatform);
  EXPECT_EQ(gPhoneSlot.peek(), nullptr);

  gPhoneSlot.get();
  gAppSlot.get();
  resetSharedInstances();
  EXPECT_EQ(gPhoneSlot.peek(), nullptr);
  EXPECT_EQ(gAppSlot.peek(), nullptr);
}

// At exit every instance goes before any slot does: an instance's destructor that looks at another
// slot finds it whole (or empty), whichever order the program destroys its statics in.
TEST(SharedInstanceDeathTest, AnInstanceMayLookAtAnotherSlotAsTheProgramExits) {
  EXPECT_EXIT(
      {
        gWatcherSlot.get();
        gPeekedSlot.get();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace base
