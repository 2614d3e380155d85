/*
 * Drives the analytics kit end to end against a fake collector and its local events table. Each
 * test sets the report strategy, smart reporting and network flags through the shared config,
 * tracks custom events, then settles and reads back two things: the ids the collector received and
 * the rows still stored. From these it shows whether an event was sent, stored or dropped, and
 * covers batching, periodic sends, the queue kept before start, the per-session limit and the
 * rules that begin a new session.
 */
#include "src/wechat/analytics/STAWXO.h"

#include <stdlib.h>

#include <ctime>

#include "platform/base/clock.h"
#include "tests/src/wechat/analytics/analytics_env.h"

namespace {

class STAWXOTest : public AnalyticsEnv {
 protected:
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
  size_t storedWith(const std::string& id) {
    // The pattern includes the closing quote, so the id "probe1" does not also match a stored
    // "probe10".
    auto rows = STAWXOStore::getInstance().query("select count(*) from events where content like ?",
                                                 {"%\"ei\":\"" + id + "\"%"});
    // An empty result or a NULL count reads as zero.
    return rows.empty() ? 0 : std::stoul(rows[0][0].value_or("0"));
  }
};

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
    // sentIds reads everything the collector has received so far, so each case gets its own id and
    // looks only for that.
    std::string id = "probe" + std::to_string(n++);
    SCOPED_TRACE(id + " strategy " + std::to_string(c.strategy));
    auto& config = STAWXOConfig::getInstance();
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

TEST_F(STAWXOTest, WifiNoCacheNeverStoresEvenWhenTheUploadFails) {
  start();
  settle();
  STAWXOConfig::getInstance().setReportStrategy(kStrategyWifiNoCache);
  collector_->setDown(true);
  track("lost");
  settle();
  EXPECT_EQ(storedWith("lost"), 0u);
}

TEST_F(STAWXOTest, InstantSendThatFailsIsStoredAndLeavesWithTheNextSend) {
  start();
  settle();
  STAWXOConfig::getInstance().setReportStrategy(kStrategyInstant);
  collector_->setDown(true);
  track("first");
  settle();
  // With instant sending, a failed upload keeps the event in the table.
  EXPECT_EQ(storedWith("first"), 1u);
  collector_->setDown(false);
  track("second");
  settle();
  // The next successful send carries the stored event ahead of the new one, and afterwards the
  // table is empty.
  EXPECT_EQ(sentIds(), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(storedRows().empty());
}

TEST_F(STAWXOTest, BatchLeavesWhenTheBatchSizeIsStored) {
  STAWXOConfig::getInstance().setSmartReporting(false);
  STAWXOConfig::getInstance().setReportStrategy(kStrategyBatch);
  STAWXOConfig::getInstance().setMinBatchReportCount(3);
  // With a batch count of 3, the stored session event plus "a" make two, so nothing leaves; "b"
  // makes three, and all go in one report led by the session event.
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

TEST_F(STAWXOTest, PeriodStartsOnFirstEventAndSendsAfterThePeriod) {
  base::VirtualClock clock;
  STAWXOConfig::getInstance().setSmartReporting(false);
  STAWXOConfig::getInstance().setReportStrategy(kStrategyPeriod);
  start();
  settle();
  auto defaults = base::UserDefaults::standardUserDefaults();
  // Start records the send timestamp at the current clock time, so the period counts from there.
  EXPECT_EQ(defaults->integerForKey(kSTAWXODataSentTimestampKey), static_cast<long long>(clock.now()));
  track("early");
  settle();
  EXPECT_TRUE(sentIds().empty());
  // Advances 1440 * 60 = 86400 seconds; the event tracked after that sends both the waiting event
  // and itself, and moves the timestamp to the new time.
  clock.advance(1440 * 60);
  track("late");
  settle();
  EXPECT_EQ(sentIds(), (std::vector<std::string>{"early", "late"}));
  EXPECT_EQ(defaults->integerForKey(kSTAWXODataSentTimestampKey), static_cast<long long>(clock.now()));
}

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
  // The session event from start is submitted after the pending events, so it arrives last.
  EXPECT_EQ(receivedTypes().back(), 2);
}

TEST_F(STAWXOTest, PerSessionLimitCountsTheSessionEventAndRestartsWithTheNextSession) {
  STAWXOConfig::getInstance().setMaxSessionStatReportCount(5);
  start();
  for (int i = 0; i < 6; ++i) track("s" + std::to_string(i));
  settle();
  // The limit of 5 counts the session event, so only s0 to s3 are sent and s4 and s5 are not.
  EXPECT_EQ(sentIds(), (std::vector<std::string>{"s0", "s1", "s2", "s3"}));
  STAWXO::stopSession();
  STAWXO::startNewSession();
  track("next");
  settle();
  // Stopping and starting a new session resets the count, so the next event is sent again.
  EXPECT_EQ(sentIds().back(), "next");
}

class STAWXOSessionTest : public STAWXOTest {
 protected:
  void SetUp() override {
    // The previous TZ is saved so TearDown can restore it, or unset it when there was none.
    const char* tz = getenv("TZ");
    oldTZ_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC", 1);
    // tzset makes the C time functions use the new TZ, so local midnight is UTC midnight.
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
  // startNewSession within 30 seconds of the last touch keeps the session and counts as a touch
  // itself.
  STAWXO::startNewSession();
  EXPECT_EQ(sessions(), 1);  // 29 s: the same session
  clock.advance(30);
  // The 30 seconds count from the call at 29 s, not from start.
  STAWXO::startNewSession();
  EXPECT_EQ(sessions(), 2);  // 30 s without a touch: a new one
  STAWXO::stopSession();
  STAWXO::startNewSession();
  EXPECT_EQ(sessions(), 3);  // stopped: at once
  uint32_t third = STAWXO::currentSessionId();
  // Touches without the start flag every 20 s keep it until local midnight.
  const double midnight = base::VirtualClock::kDefaultStart + 86400;
  // Stops before the tick that would reach midnight, so every tick in the loop stays on the same
  // day.
  while (base::now() + 20 < midnight) {
    clock.advance(20);
    track("tick");
    EXPECT_EQ(STAWXO::currentSessionId(), third);
  }
  EXPECT_EQ(sessions(), 3);
  // This tick crosses midnight, and the kit begins a fourth session without any start call.
  clock.advance(20);
  track("tick");
  EXPECT_EQ(sessions(), 4);
  EXPECT_NE(STAWXO::currentSessionId(), third);
}

TEST_F(STAWXOSessionTest, FirstEventOfAProcessBeginsASessionEvenWithoutTheStartFlag) {
  base::VirtualClock clock;
  start();
  settle();
  // restart() is a new process over the same files; getInstance alone does not begin a session.
  restart();
  STAWXO::getInstance();
  track("lonely");
  settle();
  // One session event from the first process, one from the lonely event's process, then the custom
  // event.
  EXPECT_EQ(receivedTypes(), (std::vector<int>{2, 2, 1000}));
}

}  // namespace
