/*
 * Exercises the analytics module end to end against a local collector. Each test sets STAWXOConfig
 * (report strategy, smart reporting, batch and per-session limits), starts the module, tracks
 * custom events and calls settle() to drain the queues. It then compares what the collector
 * received with what is left in the store's events table. Received events are told apart by "et":
 * 1000 for a custom event, 2 for a session event. STAWXOSessionTest pins TZ to UTC so that day
 * boundaries fall at fixed virtual-clock times.
 */
#include "src/Analytics/STAWXO.h"

#include <stdlib.h>

#include <atomic>
#include <ctime>
#include <set>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/runloop.h"
#include "tests/src/Analytics/analytics_env.h"

namespace {

class STAWXOTest : public AnalyticsEnv {
 protected:
  // Starting records a session event, which several tests count as the first stored or sent event.
  void start() { STAWXO::startWithAppkey(std::string("wxstaTEST")); }
  void track(const std::string& id, bool realTime = false) {
    STAWXO::trackCustomEvent(id, nullptr, std::nullopt, realTime);
  }
  // The custom events the collector received, by id.
  std::vector<std::string> sentIds() {
    std::vector<std::string> out;
    for (auto& v : received())
      if (v["et"].intValue() == 1000) out.push_back(v["ei"].str());
    return out;
  }
  // The LIKE pattern includes the closing quote, so "probe1" matches "ei":"probe1" but not
  // "ei":"probe10". The pattern is passed as a bound parameter rather than spliced into the SQL.
  size_t storedWith(const std::string& id) {
    auto rows = STAWXOStore::getInstance().query("select count(*) from events where content like ?",
                                                 {"%\"ei\":\"" + id + "\"%"});
    // count(*) yields a single row; an empty result or a null cell counts as 0.
    return rows.empty() ? 0 : std::stoul(rows[0][0].value_or("0"));
  }
};

// Each case must end in exactly one outcome: Sent means the collector has the id and no row
// remains, Stored means exactly one row and no upload, Dropped means neither.
TEST_F(STAWXOTest, StrategiesByNetwork) {
  enum Outcome { Sent, Stored, Dropped };
  struct Case {
    uint32_t flags;
    int strategy;
    bool smart, realTime;
    Outcome expected;
  } cases[] = {
      // Smart reporting on (the default): Wi-Fi sends every strategy.
      {kWifiFlags, 1, true, false, Sent},
      {kWifiFlags, 2, true, false, Sent},
      {kWifiFlags, 3, true, false, Sent},
      {kWifiFlags, 6, true, false, Sent},
      {kWifiFlags, 7, true, false, Sent},
      {kCellFlags, 1, true, false, Sent},
      {kCellFlags, 2, true, false, Stored},
      {kCellFlags, 3, true, false, Stored},
      {kCellFlags, 4, true, false, Stored},
      {kCellFlags, 5, true, false, Stored},
      {kCellFlags, 6, true, false, Stored},
      {kCellFlags, 7, true, false, Dropped},
      {kNoNetworkFlags, 1, true, false, Stored},
      {kNoNetworkFlags, 3, true, false, Stored},
      {kNoNetworkFlags, 7, true, false, Dropped},
      // Without smart reporting, Wi-Fi follows the strategy.
      {kWifiFlags, 2, false, false, Stored},
      {kWifiFlags, 3, false, false, Stored},
      {kWifiFlags, 4, false, false, Sent},
      {kWifiFlags, 6, false, false, Stored},
      {kWifiFlags, 7, false, false, Sent},
      {kWifiFlags, 9, false, false, Dropped},
      // A real-time event is handled as strategy 1.
      {kCellFlags, 3, true, true, Sent},
      {kNoNetworkFlags, 3, true, true, Stored},
  };
  int n = 0;
  start();
  settle();
  for (const auto& c : cases) {
    // A fresh id per case keeps each check from seeing an earlier case's event.
    std::string id = "probe" + std::to_string(n++);
    SCOPED_TRACE(id + " strategy " + std::to_string(c.strategy));
    auto& config = STAWXOConfig::getInstance();
    // Strategy, smart flag and reachability are all set before track(), so the send decision sees
    // this case's settings.
    config.setReportStrategy(c.strategy);
    config.setSmartReporting(c.smart);
    setFlags(c.flags);
    track(id, c.realTime);
    settle();
    auto sent = sentIds();
    bool wasSent = std::find(sent.begin(), sent.end(), id) != sent.end();
    size_t stored = storedWith(id);
    EXPECT_EQ(wasSent, c.expected == Sent);
    EXPECT_EQ(stored, c.expected == Stored ? 1u : 0u);
    // Start clean for the next case.
    STAWXOStore::getInstance().updateDatabase("delete from events");
    STAWXOStore::getInstance().launch();
    settle();
  }
}

// Even when the upload fails, this strategy leaves no row behind.
TEST_F(STAWXOTest, WifiNoCacheNeverStoresEvenWhenTheUploadFails) {
  start();
  settle();
  STAWXOConfig::getInstance().setReportStrategy(kStrategyWifiNoCache);
  collector_->setDown(true);
  track("lost");
  settle();
  EXPECT_EQ(storedWith("lost"), 0u);
}

// The failed instant send leaves one row; the next successful send carries it first, so the
// collector sees "first" then "second" and the table ends empty.
TEST_F(STAWXOTest, InstantSendThatFailsIsStoredAndLeavesWithTheNextSend) {
  start();
  settle();
  STAWXOConfig::getInstance().setReportStrategy(kStrategyInstant);
  collector_->setDown(true);
  track("first");
  settle();
  EXPECT_EQ(storedWith("first"), 1u);
  collector_->setDown(false);
  track("second");
  settle();
  EXPECT_EQ(sentIds(), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(storedRows().empty());
}

// With a batch size of 3, the session event plus "a" make 2 stored rows and nothing leaves; "b"
// makes 3, so one report carries all three, session event (type 2) first.
TEST_F(STAWXOTest, BatchLeavesWhenTheBatchSizeIsStored) {
  STAWXOConfig::getInstance().setSmartReporting(false);
  STAWXOConfig::getInstance().setReportStrategy(kStrategyBatch);
  STAWXOConfig::getInstance().setMinBatchReportCount(3);
  start();  // its session event is the first stored
  settle();
  track("a");
  settle();
  EXPECT_TRUE(sentIds().empty());
  track("b");
  settle();
  EXPECT_EQ(sentIds(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(collector_->reports().size(), 1u);
  EXPECT_EQ(receivedTypes().front(), 2);
}

// start() records the sent timestamp at the current virtual time. Before 1440 * 60 = 86400 s pass,
// events wait; after that, the next event sends both and the timestamp moves to the send time.
TEST_F(STAWXOTest, PeriodStartsOnFirstEventAndSendsAfterThePeriod) {
  base::VirtualClock clock;
  STAWXOConfig::getInstance().setSmartReporting(false);
  STAWXOConfig::getInstance().setReportStrategy(kStrategyPeriod);
  start();
  settle();
  auto defaults = base::UserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults->integerForKey(kSTAWXODataSentTimestampKey), static_cast<long long>(clock.now()));
  track("early");
  settle();
  EXPECT_TRUE(sentIds().empty());
  clock.advance(1440 * 60);
  track("late");
  settle();
  EXPECT_EQ(sentIds(), (std::vector<std::string>{"early", "late"}));
  EXPECT_EQ(defaults->integerForKey(kSTAWXODataSentTimestampKey), static_cast<long long>(clock.now()));
}

// Of 130 events submitted before start, 128 are kept and sent in submission order. The session
// event from start() follows them, so it is the last received.
TEST_F(STAWXOTest, PendingEventsLeaveInOrderAheadOfTheFirstAfterStart) {
  // Before start 128 events wait; the 129th and 130th are dropped.
  for (int i = 0; i < 130; ++i) {
    auto event = std::make_shared<STAWXOCustomEvent>();
    event->eventID = "p" + std::to_string(i);
    STAWXO::submitEvent(event);
  }
  start();  // its session event is the first submission after start
  settle();
  auto sent = sentIds();
  ASSERT_EQ(sent.size(), 128u);
  EXPECT_EQ(sent[0], "p0");
  EXPECT_EQ(sent[127], "p127");
  EXPECT_EQ(receivedTypes().back(), 2);
}

// The limit of 5 includes the session event: 1 session event plus s0 to s3 make 5, so s4 and s5
// are not sent. After stop and a new session the count begins again and "next" leaves.
TEST_F(STAWXOTest, PerSessionLimitCountsTheSessionEventAndRestartsWithTheNextSession) {
  STAWXOConfig::getInstance().setMaxSessionStatReportCount(5);
  start();
  for (int i = 0; i < 6; ++i) track("s" + std::to_string(i));
  settle();
  EXPECT_EQ(sentIds(), (std::vector<std::string>{"s0", "s1", "s2", "s3"}));
  STAWXO::stopSession();
  STAWXO::startNewSession();
  track("next");
  settle();
  EXPECT_EQ(sentIds().back(), "next");
}

// Trackers on several threads at once, before the first session: one session begins, and every event
// leaves once, stamped with it.
TEST_F(STAWXOTest, TrackersOnManyThreadsShareOneSessionAndEveryEventLeavesOnce) {
  auto& config = STAWXOConfig::getInstance();
  // Store-only with smart reporting off keeps every event in the store until commitCachedStats(-1)
  // sends them.
  config.setReportStrategy(kStrategyStoreOnly);
  config.setSmartReporting(false);
  STAWXO::getInstance();  // started, no session yet
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::thread> threads;
  // Each thread spins on go until all are created, so their tracking overlaps.
  std::atomic<bool> go{false};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &go] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i)
        STAWXO::trackCustomEvent("t" + std::to_string(t) + "-" + std::to_string(i), nullptr);
    });
  go = true;
  for (auto& thread : threads) thread.join();
  settle();
  STAWXO::commitCachedStats(-1);
  // The batches leave one after another.
  constexpr size_t kAll = kThreads * kEach + 1;
  // The batches arrive one at a time, so the test waits until every event has arrived before
  // counting.
  ASSERT_TRUE(base::RunLoop::current()->spinUntil([&] { return collector_->eventCount() >= kAll; }));
  settle();
  std::set<std::string> ids;
  std::set<long long> sessions;
  int sessionEvents = 0;
  for (auto& v : received()) {
    sessions.insert(v["si"].longLongValue());
    if (v["et"].intValue() == 2) ++sessionEvents;
    if (v["et"].intValue() == 1000) ids.insert(v["ei"].str());
  }
  EXPECT_EQ(sessionEvents, 1);
  // Every received event, the session event included, carries the one current session id.
  EXPECT_EQ(sessions, (std::set<long long>{STAWXO::currentSessionId()}));
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(collector_->eventCount(), kAll);
}

// TZ is set before the base SetUp starts anything and restored only after the base TearDown, so
// the module runs in UTC for its whole life.
class STAWXOSessionTest : public STAWXOTest {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    // Keeps the previous TZ, or nullopt if it was unset, so TearDown can put back or remove it.
    oldTZ_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC", 1);
    // tzset makes the C library reread TZ; without it the change may not affect local-time
    // conversion.
    tzset();
    STAWXOTest::SetUp();
  }
  void TearDown() override {
    STAWXOTest::TearDown();
    if (oldTZ_)
      setenv("TZ", oldTZ_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> oldTZ_;
};

TEST_F(STAWXOSessionTest, TimeoutAndMidnightBeginNewSessions) {
  // 2024-01-01 23:00:00 UTC.
  auto sessions = [&] {
    // Settles first so that every queued session event has reached the collector before counting
    // type-2 events.
    settle();
    int n = 0;
    for (int type : receivedTypes()) n += type == 2;
    return n;
  };
  // 2024-01-01 23:00:00 UTC.
  base::VirtualClock clock(base::VirtualClock::kDefaultStart + 23 * 3600);
  start();
  EXPECT_NE(STAWXO::currentSessionId(), 0u);
  EXPECT_EQ(sessions(), 1);
  clock.advance(29);
  STAWXO::startNewSession();
  // The call at 29 s also counts as a touch, so the next 30 s are measured from it: at 59 s total,
  // 30 s have passed without a touch.
  EXPECT_EQ(sessions(), 1);  // 29 s: the same session
  clock.advance(30);
  STAWXO::startNewSession();
  EXPECT_EQ(sessions(), 2);  // 30 s without a touch: a new one
  STAWXO::stopSession();
  STAWXO::startNewSession();
  EXPECT_EQ(sessions(), 3);  // stopped: at once
  uint32_t third = STAWXO::currentSessionId();
  // Touches without the start flag every 20 s keep it until local midnight.
  const double midnight = base::VirtualClock::kDefaultStart + 86400;
  // Touches every 20 s keep the gap under 30 s, so only crossing midnight can end the session; the
  // step after the loop crosses it.
  while (base::now() + 20 < midnight) {
    clock.advance(20);
    track("tick");
    EXPECT_EQ(STAWXO::currentSessionId(), third);
  }
  EXPECT_EQ(sessions(), 3);
  clock.advance(20);
  track("tick");
  EXPECT_EQ(sessions(), 4);
  EXPECT_NE(STAWXO::currentSessionId(), third);
}

TEST_F(STAWXOSessionTest, FirstEventOfAProcessBeginsASessionEvenWithoutTheStartFlag) {
  base::VirtualClock clock;
  start();
  settle();
  // restart() acts as a new process, so the first tracked event begins a session: types 2 (start),
  // 2 (new process), 1000.
  restart();
  STAWXO::getInstance();
  track("lonely");
  settle();
  EXPECT_EQ(receivedTypes(), (std::vector<int>{2, 2, 1000}));
}

// A user first seen at 23:58 on the first day: its type a little later, with the recorded app
// version the same or older.
TEST_F(STAWXOSessionTest, UserTypeMarksReturningUsersAndVersionChanges) {
  struct Case {
    double minutesLater;
    bool versionChanged;
    int expected;
  } cases[] = {{1, false, 0}, {1, true, 2}, {3, false, 1}, {3, true, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minutesLater << " min, version changed " << c.versionChanged);
    base::VirtualClock clock(base::VirtualClock::kDefaultStart + 86400 - 120);
    auto& store = STAWXOStore::getInstance();
    store.updateDatabase("delete from user");
    // Reset with the user row deleted, getUser creates a fresh row of type 0 at the current time.
    STAWXOHelper::resetForTesting();
    ASSERT_EQ(STAWXOHelper::getInstance().getUser().value_or(STAWXOUser{}).userType, 0);
    // An older app_ver stands for a version change since the row was written.
    if (c.versionChanged) store.updateDatabase("update user set app_ver = ?", {std::string("0.9")});
    clock.advance(c.minutesLater * 60);
    STAWXOHelper::resetForTesting();  // a new process reads the row
    auto user = STAWXOHelper::getInstance().getUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userType, c.expected);
    // Waits for the store's queue so the row written by getUser can be queried.
    store.sync([] {});
    auto rows = store.query("select user_type, app_ver, ts from user", {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::stoi(*rows[0][0]), c.expected);
    EXPECT_EQ(*rows[0][1], *STAWXOHelper::getInstance().getEnv().app_version);
    // The tag time moves only when the type changed.
    EXPECT_EQ(std::stoll(*rows[0][2]) == static_cast<long long>(base::now()), c.expected != 0);
  }
}

}  // namespace
