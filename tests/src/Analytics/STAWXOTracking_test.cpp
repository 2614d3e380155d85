/*
 * Drives the public tracking calls of STAWXO and STAWX through the AnalyticsEnv fixture and checks
 * which events reach the collector, filtering them by their numeric "et" type. Virtual clocks set
 * the durations, which are counted in whole seconds. The fixture's restart() is called wherever a
 * case needs fresh state, and settle() is called before received() is read. Further tests cover
 * the shared device identifier, the stored mid and keychain values, the reachability flag rules
 * and the derivation of company domains.
 */
#include "platform/base/clock.h"
#include "platform/base/exception.h"
#include "platform/base/notification_center.h"
#include "platform/ui/application.h"
#include "src/Analytics/STAWXOPasteboard.h"
#include "src/Analytics/STAWXOReachability.h"
#include "src/Libs/SharedUDID/SharedUDID.h"
#include "tests/src/Analytics/analytics_env.h"

namespace {

// ofType calls settle first, so events still on their way to the collector are counted.
class STAWXOTrackingTest : public AnalyticsEnv {
 protected:
  void start() { STAWXO::startWithAppkey(std::string("wxstaTEST")); }
  std::vector<base::Value> ofType(int type) {
    settle();
    std::vector<base::Value> out;
    for (auto& v : received())
      if (v["et"].intValue() == type) out.push_back(v);
    return out;
  }
};

// Trace: "a" begins and ends in the same second and gets du 1; "b" begins at 0, its second begin
// at 5 is ignored, and it ends at 7.
TEST_F(STAWXOTrackingTest, PageTimingDurationsDuplicatesAndTheParallelLimit) {
  base::VirtualClock clock;
  start();
  STAWXO::trackPageViewBegin(std::string("a"));
  STAWXO::trackPageViewEnd(std::string("a"));  // the same second: 1
  STAWXO::trackPageViewBegin(std::string("b"));
  clock.advance(5);
  STAWXO::trackPageViewBegin(std::string("b"));  // duplicate: the first time stays
  clock.advance(2);
  STAWXO::trackPageViewEnd(std::string("b"));
  auto pages = ofType(1);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]["du"].intValue(), 1);
  EXPECT_EQ(pages[1]["du"].intValue(), 7);
  // The referrer of "b" is "a", the page that ended before it.
  EXPECT_EQ(pages[1]["rf"].str(), "a");

  // With a limit of 2, x and y are timed and z is refused, so their ends add two pages to the
  // earlier two.
  STAWXOConfig::getInstance().setMaxParallelTimingEvents(2);
  for (const char* p : {"x", "y", "z"}) STAWXO::trackPageViewBegin(std::string(p));
  for (const char* p : {"x", "y", "z"}) STAWXO::trackPageViewEnd(std::string(p));
  EXPECT_EQ(ofType(1).size(), 4u);  // z was refused, so its end finds nothing
  // Once every timed page has ended, no current page is left.
  EXPECT_FALSE(STAWXO::getInstance().currentPage());
}

TEST_F(STAWXOTrackingTest, TimingKeysAndEventIdRules) {
  // Arguments are joined without a separator, so {"a","b"} and {"ab"} give the same key; this is
  // why the begin below with a,b is closed by an end with ab.
  EXPECT_EQ(STAWXO::timingKeyWithArgs("ev", base::Array::create({"a", "b"}).get()),
            STAWXO::timingKeyWithArgs("ev", base::Array::create({"ab"}).get()));
  // With no arguments the key is the event id followed by "[".
  EXPECT_EQ(STAWXO::timingKeyWithArgs("ev", nullptr), "ev[");
  start();
  STAWXO::trackCustomEvent(std::string(""), nullptr);          // accepted
  STAWXO::trackCustomKeyValueEvent(std::string(""), nullptr);  // refused
  STAWXO::trackCustomEventBegin(std::string("t"), base::Array::create({"a", "b"}));
  STAWXO::trackCustomEventEnd(std::string("t"), base::Array::create({"ab"}));
  auto custom = ofType(1000);
  ASSERT_EQ(custom.size(), 2u);
  EXPECT_EQ(custom[0]["ei"].str(), "");
  EXPECT_EQ(custom[1]["ei"].str(), "t");
  // The end follows the begin at once, yet du is 1, as with pages.
  EXPECT_EQ(custom[1]["du"].intValue(), 1);
}

TEST_F(STAWXOTrackingTest, QQNumberEventOncePerProcessAndAtEveryNewSession) {
  STAWXOConfig::getInstance().setQq("10001");
  start();  // a new session: forced
  STAWXO::trackCustomEvent(std::string("one"), nullptr);
  STAWXO::trackCustomEvent(std::string("two"), nullptr);
  settle();
  // The 1001 event comes right after the session's type-2 event and is not repeated before the
  // second custom event.
  EXPECT_EQ(receivedTypes(), (std::vector<int>{2, 1001, 1000, 1000}));
}

TEST_F(STAWXOTrackingTest, BridgeBuildsTheAppkeyAndRecordsTheBackground) {
  // Without an appkey there is nothing to convert.
  EXPECT_FALSE(STAWX::ConvertWXappkey(std::nullopt));
  STAWX::startWithAppkey(std::string("wx123"));
  STAWX::startWithAppkey(std::string("wx123"));
  // "wxsta" is prepended to the key, and the value holds two parts joined by '|'; starting twice
  // does not add a third part.
  EXPECT_EQ(STAWXOConfig::getInstance().appkey().value_or(""), "wxstawx123|wxstawx123");
  STAWX::onBackground();
  auto custom = ofType(1000);
  ASSERT_EQ(custom.size(), 1u);
  EXPECT_EQ(custom[0]["ei"].str(), "onBackground_WX");
  // "ky" carries the converted appkey.
  EXPECT_EQ(custom[0]["ky"].str(), "wxstawx123");
}

// The bridge's appkey belongs to the process: a new one has none until the kit starts it again.
TEST_F(STAWXOTrackingTest, TheBridgeForgetsItsAppkeyWithTheProcess) {
  STAWX::startWithAppkey(std::string("wx123"));
  EXPECT_EQ(STAWX::getInstance().appkey(), "wxstawx123");
  restart();
  EXPECT_EQ(STAWX::getInstance().appkey(), std::nullopt);
}

TEST_F(STAWXOTrackingTest, VersionCheckRefusesANewerRequiredVersion) {
  struct Case {
    const char* required;
    bool starts;
  } cases[] = {{"1.4.1", true}, {"1.4.0", true}, {"1.4.10", false}, {"1.5", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.required);
    restart();
    // Events from earlier cases are still in received(), so only the increase is checked.
    const size_t before = ofType(1000).size();
    EXPECT_EQ(STAWXO::startWithAppkey(std::string("k"), c.required), c.starts);
    EXPECT_EQ(STAWXOConfig::getInstance().statEnable(), c.starts);
    // Refused: every later call does nothing.
    STAWXO::startWithAppkey(std::string("k"));
    STAWXO::trackCustomEvent(std::string("after"), nullptr);
    // A refused start leaves the appkey unset, so value_or gives "".
    EXPECT_EQ(STAWXOConfig::getInstance().appkey().value_or(""), c.starts ? "k|k" : "");
    EXPECT_EQ(ofType(1000).size() - before, c.starts ? 1u : 0u);
  }
}

TEST_F(STAWXOTrackingTest, ExceptionReportTakesAFreshSessionValueAndLeavesTheSession) {
  base::VirtualClock clock;
  start();
  const uint32_t sid = STAWXO::currentSessionId();
  clock.advance(1);
  base::Exception exception("NSRangeException", "index 3 beyond bounds");
  // The stack lines follow the reason and a newline in "er".
  STAWXO::trackException(&exception, std::nullopt, false, {"0 app", "1 main"});
  // A null exception adds no event, which is why only one error is counted.
  STAWXO::trackException(nullptr);
  auto errors = ofType(3);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["ea"].intValue(), 1);
  EXPECT_EQ(errors[0]["er"].str().rfind("index 3 beyond bounds\n", 0), 0u);
  EXPECT_NE(errors[0]["er"].str().find("1 main"), std::string::npos);
  // The error takes a session value of its own, while the current session id stays as it was.
  EXPECT_NE(errors[0]["si"].longLongValue(), static_cast<long long>(sid));
  EXPECT_EQ(STAWXO::currentSessionId(), sid);
}

// Resigning active ends the current page's timing, becoming active begins it again; once the page
// has ended, becoming active restarts nothing.
TEST_F(STAWXOTrackingTest, LifeCycleEndsAndRestartsTheCurrentPage) {
  base::VirtualClock clock;
  auto& center = base::NotificationCenter::defaultCenter();
  start();
  STAWXO::trackPageViewBegin(std::string("home"));
  clock.advance(3);
  // Resigning active after 3 seconds ends "home" with du 3.
  center.post(ui::kApplicationWillResignActiveNotification);
  center.post(ui::kApplicationDidEnterBackgroundNotification);
  // The uploads of the first session end before the clock moves: 100 s would pass the 10 s time-out
  // of one still waiting for its reply, and the event the collector already has would be stored and
  // sent again.
  settle();
  // 100 seconds away begins a new session, so two type-2 events are expected in total.
  clock.advance(100);
  center.post(ui::kApplicationWillEnterForegroundNotification);  // a new session after 100 s away
  // Becoming active restarts "home"; its end 2 seconds later gives du 2.
  center.post(ui::kApplicationDidBecomeActiveNotification);
  clock.advance(2);
  STAWXO::trackPageViewEnd(std::string("home"));
  center.post(ui::kApplicationWillResignActiveNotification);
  // "home" has already ended, so this cycle adds no page.
  center.post(ui::kApplicationDidBecomeActiveNotification);
  auto pages = ofType(1);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]["du"].intValue(), 3);
  EXPECT_EQ(pages[1]["du"].intValue(), 2);
  EXPECT_EQ(pages[1]["rf"].str(), "-");  // its own referrer
  EXPECT_EQ(ofType(2).size(), 2u);
  EXPECT_FALSE(STAWXO::getInstance().currentPage());
}

TEST_F(STAWXOTrackingTest, DeviceIdMatchesTheSharedIdentifierOfOtherCopies) {
  std::string shared = SharedUDID::value();
  // STAWXOSharedUDID, SharedUDID and the environment's deviceid all give one value.
  EXPECT_EQ(STAWXOSharedUDID::value(), shared);
  EXPECT_EQ(STAWXOHelper::getInstance().getEnv().deviceid.value_or(""), shared);

  auto& helper = STAWXOHelper::getInstance();
  // With no mid saved, getMid gives "0"; saving an empty mid keeps it at "0".
  EXPECT_EQ(helper.getMid(), "0");
  helper.saveMid("");
  EXPECT_EQ(helper.getMid(), "0");
  helper.saveMid("m-1");
  EXPECT_EQ(helper.getMid(), "m-1");

  STAWXOKeyChain::save("k", base::Value::fromArray(base::Array::create({"a", 1})));
  // The second save replaces the first, so load returns only ["b"].
  STAWXOKeyChain::save("k", base::Value::fromArray(base::Array::create({"b"})));
  EXPECT_EQ(STAWXOKeyChain::load("k").description(),
            base::Value::fromArray(base::Array::create({"b"})).description());
  STAWXOKeyChain::deleteItem("k");
  EXPECT_TRUE(STAWXOKeyChain::load("k").isNil());
}

// Another app plants a device id in the shared slots before analytics first asks for one: forty zeros
// (the opted-out answer) and markup meant for the report. Neither becomes the events' "ui".
TEST_F(STAWXOTrackingTest, APlantedSharedIdNeverBecomesTheEventsDeviceId) {
  for (const std::string& planted : {std::string(40, '0'), std::string("x&ui=1\n\"}")}) {
    SCOPED_TRACE(planted);
    // Clearing the pasteboards and the defaults key, then restarting, makes the planted slots the
    // only id on offer.
    device::Pasteboard::resetAll();
    base::UserDefaults::standardUserDefaults()->removeObjectForKey(SharedUDID::names().defaultsKey);
    restart();
    for (int slot = 0; slot < 3; ++slot) {
      auto dict =
          base::Dictionary::create({{SharedUDID::names().defaultsKey, planted},
                                    {SharedUDID::names().appUIDKey(), "app-" + std::to_string(slot)}});
      ASSERT_TRUE(STAWXOSharedUDID::engine()->setDictForPasteboard(
          *dict, *device::Pasteboard::withName(SharedUDID::names().slotName(slot))));
    }
    start();
    STAWXO::trackCustomEvent(std::string("e"), nullptr);
    auto custom = ofType(1000);
    ASSERT_FALSE(custom.empty());
    const std::string ui = custom.back()["ui"].str();
    // The id must pass isIdentifier and equal both sources, so neither planted value was taken.
    EXPECT_TRUE(SharedUDIDEngine::isIdentifier(ui)) << ui;
    EXPECT_EQ(ui, STAWXOSharedUDID::value());
    EXPECT_EQ(ui, SharedUDID::value());
  }
}

TEST(STAWXOReachabilityTest, FlagRules) {
  STAWXOReachability r(ReachabilityTarget(uint32_t{0}));
  const uint32_t R = kReachabilityFlagReachable, c = kReachabilityFlagConnectionRequired,
                 t = kReachabilityFlagTransientConnection, W = kReachabilityFlagIsWWAN;
  // Reachable with a connection required counts, unless the connection is also transient.
  EXPECT_FALSE(r.isReachableWithFlags(R | c | t));
  EXPECT_TRUE(r.isReachableWithFlags(R | c));
  EXPECT_TRUE(r.isReachableWithFlags(R | W));
  r.setReachableOnWWAN(false);
  // A WWAN-only path is refused once setReachableOnWWAN(false) is set.
  EXPECT_FALSE(r.isReachableWithFlags(R | W));
  EXPECT_EQ(STAWXOReachability::flagsText(0x7003f), "W RctiCDld");
  // With no flags set, every position shows '-'.
  EXPECT_EQ(STAWXOReachability::flagsText(0), "- --------");
  r.stopNotifier();
}

TEST(STAWXOPasteboardTest, CompanyDomain) {
  // The last dot-separated part is dropped; a name with no dot gives "".
  EXPECT_EQ(STAWXOPasteboard::companyDomainFor("a.b.c"), "a.b");
  EXPECT_EQ(STAWXOPasteboard::companyDomainFor("com.lingwifi.app"), "com.lingwifi");
  EXPECT_EQ(STAWXOPasteboard::companyDomainFor("single"), "");
}

}  // namespace
