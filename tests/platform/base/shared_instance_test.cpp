#include "platform/base/shared_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace base {
namespace {

struct Thing {
  int id;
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

}  // namespace
}  // namespace base
