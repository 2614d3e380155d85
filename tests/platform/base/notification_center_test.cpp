/*
 * Checks that observers are matched by name and by sender identity, and that an empty name hears
 * every post. It also checks that observers are held weakly, that removing or adding observers
 * while a post is delivered is allowed, and that a block observer stays until its token is
 * removed.
 */
#include "platform/base/notification_center.h"

#include <gtest/gtest.h>

using base::Notification;
using base::NotificationCenter;
using base::Value;

TEST(NotificationCenter, MatchesNameAndSender) {
  NotificationCenter center;
  auto observer = std::make_shared<int>(0);
  auto sender = base::Array::create();
  std::vector<std::string> heard;
  center.addObserver(observer, "A", Value(),
                     [&](const Notification& n) { heard.push_back("any:" + n.name); });
  center.addObserver(observer, "A", Value(sender),
                     [&](const Notification& n) { heard.push_back("sender:" + n.name); });
  center.addObserver(observer, "", Value(), [&](const Notification& n) { heard.push_back("all:" + n.name); });
  center.post("A");
  center.post("A", Value(sender));
  center.post("A", Value(base::Array::create()));  // an equal but different object is another sender
  center.post("B");
  // Each post reaches its matches in the order they were added. An observer with no sender hears
  // every sender, and the sender-bound one hears only the very same array.
  EXPECT_EQ(heard, (std::vector<std::string>{"any:A", "all:A", "any:A", "sender:A", "all:A", "any:A", "all:A",
                                             "all:B"}));
}

TEST(NotificationCenter, ObserversAreHeldWeakly) {
  NotificationCenter center;
  int calls = 0;
  auto observer = std::make_shared<int>(0);
  center.addObserver(observer, "N", Value(), [&](const Notification&) { ++calls; });
  center.post("N");
  observer.reset();
  center.post("N");
  EXPECT_EQ(calls, 1);
  // Once the observer is gone it is no longer called, and it is no longer counted.
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenter, ChangesDuringDeliveryAreSafe) {
  NotificationCenter center;
  auto first = std::make_shared<int>(1);
  auto second = std::make_shared<int>(2);
  auto late = std::make_shared<int>(3);
  std::vector<int> heard;
  center.addObserver(first, "N", Value(), [&](const Notification&) {
    heard.push_back(1);
    center.removeObserver(second.get());
    center.addObserver(late, "N", Value(), [&](const Notification&) { heard.push_back(3); });
  });
  center.addObserver(second, "N", Value(), [&](const Notification&) { heard.push_back(2); });
  center.post("N");
  // The observer removed during delivery is skipped for that post, and the one added there first
  // hears the next post.
  EXPECT_EQ(heard, (std::vector<int>{1}));
  center.removeObserver(first.get());
  center.post("N");
  EXPECT_EQ(heard, (std::vector<int>{1, 3}));
}

TEST(NotificationCenter, BlockObserverLivesWithItsToken) {
  NotificationCenter center;
  int calls = 0;
  auto token =
      center.addObserverForName("N", Value(), [&](const Notification& n) { calls += n.object.intValue(); });
  center.post("N", 5);
  // The token returned by addObserverForName is what removeObserver takes to stop the block.
  center.removeObserver(token.get());
  center.post("N", 5);
  EXPECT_EQ(calls, 5);
}
