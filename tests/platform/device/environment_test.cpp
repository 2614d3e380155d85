/*
 * Exercises the simulated device state: the shared Environment's defaults and reset, reachability
 * notifications, app URL schemes, named pasteboards and address-book access. The fixture resets
 * the shared Environment before and after each test, so each test starts from the default phone.
 * Reachability notices and URL handlers are queued on the main run loop rather than called inside
 * the setter, so tests check that nothing arrived yet and then call drain() to deliver them. The
 * address-book answer comes on another thread, so that test waits on a condition variable instead.
 */
#include "platform/device/environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/notification_center.h"
#include "platform/base/runloop.h"
#include "platform/base/thread.h"
#include "platform/device/address_book.h"
#include "platform/device/installed_apps.h"
#include "platform/device/pasteboard.h"

namespace device {
namespace {

class EnvironmentTest : public testing::Test {
 protected:
  void SetUp() override { Environment::shared().reset(); }
  void TearDown() override { Environment::shared().reset(); }
  // Runs what the main loop has queued.
  void drain() { base::RunLoop::main()->runMode(base::kDefaultRunLoopMode, base::now()); }
  base::VirtualClock clock;
};

TEST_F(EnvironmentTest, DefaultsAreAFreshPhoneAndResetPutsThemBack) {
  auto& env = Environment::shared();
  EXPECT_EQ(env.model(), "iPhone6,1");
  EXPECT_EQ(env.screen().width, 320);
  EXPECT_EQ(env.screen().height, 568);
  EXPECT_EQ(env.screen().scale, 2);
  EXPECT_EQ(env.systemMajorVersion(), 8);
  env.setWifi(std::nullopt);
  env.setScreen(ScreenInfo{0, 100, 2});  // degenerate: ignored
  EXPECT_EQ(env.screen().width, 320);
  EXPECT_FALSE(env.wifi());
  // Only en0 has an address in the defaults; any other interface name reads as the empty string.
  EXPECT_EQ(env.macAddress("en0"), "02:00:00:00:00:01");
  EXPECT_EQ(env.macAddress("pdp_ip0"), "");
  // reset() brings back the default Wi-Fi that setWifi(nullopt) cleared.
  env.reset();
  ASSERT_TRUE(env.wifi());
  EXPECT_EQ(env.wifi()->ssid, "Hotspot");
}

TEST_F(EnvironmentTest, ReachabilityChangeIsPostedOnTheMainLoopOnlyWhenFlagsChange) {
  std::vector<uint64_t> seen;
  auto token = base::NotificationCenter::defaultCenter().addObserverForName(
      kReachabilityChangedNotification, {}, [&](const base::Notification& n) {
        seen.push_back(n.userInfo->valueForKey("flags").unsignedLongLongValue());
      });
  auto& env = Environment::shared();
  uint32_t wwan = kReachabilityReachable | kReachabilityIsWWAN;
  // The notification carries the whole flag mask, so exactly one entry equal to wwan is expected.
  env.setReachabilityFlags(wwan);
  EXPECT_TRUE(seen.empty()) << "delivered on the main loop, not inside the setter";
  env.setReachabilityFlags(wwan);  // unchanged: no second notification
  // Two identical sets queue just one notification, which this drain delivers.
  drain();
  EXPECT_EQ(seen, (std::vector<uint64_t>{wwan}));
  // The observer captures the local vector by reference, so it is removed before that vector goes
  // out of scope.
  base::NotificationCenter::defaultCenter().removeObserver(token.get());
}

TEST_F(EnvironmentTest, OpeningAURLCallsTheAppOfItsSchemeOnTheMainLoop) {
  auto& apps = InstalledApps::shared();
  std::vector<std::string> got;
  apps.install({"com.example.chat", {"chatapp"}, [&](const std::string& url, const std::string& source) {
                  got.push_back(url + " from " + source);
                }});
  EXPECT_TRUE(apps.canOpenURL("ChatApp://share?x=1")) << "schemes compare without case";
  EXPECT_FALSE(apps.canOpenURL("other://x"));
  EXPECT_FALSE(apps.canOpenURL("no scheme"));
  EXPECT_FALSE(apps.openURL("other://x"));
  // openURL reports success at once, but the app's handler gets the URL and the source bundle only
  // on the next drain.
  EXPECT_TRUE(apps.openURL("chatapp://share?x=1", "com.example.me"));
  EXPECT_TRUE(got.empty());
  drain();
  EXPECT_EQ(got, (std::vector<std::string>{"chatapp://share?x=1 from com.example.me"}));
  apps.uninstall("com.example.chat");
  EXPECT_FALSE(apps.canOpenURL("chatapp://share"));
}

TEST_F(EnvironmentTest, NamedPasteboardsAreSharedAndKeepTypedItems) {
  // With true a missing pasteboard is created; with false it is only looked up. So a and b are one
  // shared instance.
  auto a = Pasteboard::withName("content", true);
  auto b = Pasteboard::withName("content", false);
  ASSERT_EQ(a, b);
  EXPECT_FALSE(Pasteboard::withName("missing", false));
  int64_t before = a->changeCount();
  a->setData(base::Data("\x01\x02", 2), "com.example.record");
  EXPECT_EQ(b->dataForType("com.example.record")->size(), 2u);
  EXPECT_GT(a->changeCount(), before);
  // Only a custom type was set, so the plain-string reading is empty.
  EXPECT_FALSE(b->string());
  Pasteboard::general()->setString("hello");
  EXPECT_EQ(Pasteboard::general()->string(), "hello");
  Pasteboard::remove("content");
  EXPECT_FALSE(Pasteboard::withName("content", false));
}

TEST_F(EnvironmentTest, AddressBookGivesContactsOnlyAfterAccessIsGranted) {
  auto& book = AddressBook::shared();
  // Contacts stay hidden until a request has been granted.
  book.setContacts({{"San", "Zhang", {{"mobile", "13800138000"}}}});
  EXPECT_TRUE(book.contacts().empty());
  for (bool grant : {false, true}) {
    // Each round resets the book, so a grant from the false round cannot carry into the next.
    book.reset();
    book.setContacts({{"San", "Zhang", {{"mobile", "13800138000"}}}});
    book.setAccessAnswer(grant);
    std::mutex mu;
    std::condition_variable cv;
    std::optional<bool> answer;
    std::optional<bool> onMain;
    book.requestAccess([&](bool granted) {
      std::lock_guard lock(mu);
      answer = granted;
      onMain = base::Thread::isMainThread();
      cv.notify_all();
    });
    {
      std::unique_lock lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return answer.has_value(); }));
    }
    EXPECT_EQ(answer, grant);
    // The callback is checked to run off the main thread, which is why the test does not drain the
    // main loop here.
    EXPECT_EQ(onMain, false) << "the answer comes off the main thread";
    EXPECT_EQ(book.contacts().size(), grant ? 1u : 0u);
  }
}

}  // namespace
}  // namespace device
