/*
 * Exercises the statistics record manager through its public calls and a fake upload seam. The
 * tests cover the records made by page views, events and app start and end, the upload-frequency
 * setting, and timed and forced uploads with their 90-second guard. They also check that an upload
 * deletes only what it sent and that flushed records survive a simulated process end. The fixture
 * resets app-scoped instances and installs a salt setting before each test, wires whichever
 * manager exists to a FakeServer, and drains the database and manager queues with settle() before
 * it reads the store. The format tests at the end call static helpers directly, without the
 * fixture.
 */
#include "src/WeiboSDK/storage/WBSDKStatisticsRecordManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/runloop.h"
#include "platform/base/settings.h"
#include "platform/base/shared_instance.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/application.h"
#include "src/Libs/JSONCodec/JSONCodec.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/storage/WBSDKDBManager.h"
#include "src/WeiboSDK/storage/WBSDKDBObjectStore.h"
#include "tests/support/app_sandbox.h"

namespace {

using Manager = WBSDKStatisticsRecordManager;
// Installed as the statistics salt setting by SetUp and by the document test; the tests check that
// it never appears in the upload text or in any logged line.
constexpr const char* kSalt = "hv3nw8ytc5rj1xe2";

// A process ends: the manager stops, the store forgets what waits in memory, the database closes.
void killProcess() {
  // Tests drop their own manager pointer before calling this, so the next manager() call builds a
  // fresh manager that sees only what reached disk; TearDown calls it too.
  base::resetSharedInstances(base::SharedScope::kApp);
}

// The far side of the upload seam: keeps what each upload carried (record keys and types) and
// answers at once, or holds the answers until release().
class FakeServer {
 public:
  // One entry per uploader call, in call order; ids and types are parallel, so index i in both
  // describes the same record.
  struct Upload {
    std::vector<std::string> ids;
    std::vector<int32_t> types;
  };
  // The immediate answer runs while mutex_ is still held, so the manager's handling of an accepted
  // or refused upload happens inside the call that started it.
  Manager::Uploader uploader() {
    return [this](const Manager::Records& records, Manager::ResultBlock result) {
      std::lock_guard lock(mutex_);
      Upload upload;
      for (const auto& r : records) {
        upload.ids.push_back(r->uniqueID());
        upload.types.push_back(r->recordType);
      }
      uploads_.push_back(std::move(upload));
      if (hold_)
        held_.push_back(std::move(result));
      else
        result(accept_);
    };
  }
  // Stays on until release(), so every upload made meanwhile parks its answer in held_ and a test
  // can act while an upload is in flight.
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // Governs only immediate answers; release() answers with its own argument instead.
  void setAccept(bool accept) {
    std::lock_guard lock(mutex_);
    accept_ = accept;
  }
  // Answers every held upload.
  void release(bool accepted) {
    std::vector<Manager::ResultBlock> held;
    {
      std::lock_guard lock(mutex_);
      // Swapping the blocks out under the lock and calling them after unlocking lets a result
      // block start another upload without waiting on mutex_.
      held.swap(held_);
      hold_ = false;
    }
    for (auto& result : held) result(accepted);
  }
  // Returns a copy, so the caller can read it while further uploads arrive.
  std::vector<Upload> uploads() {
    std::lock_guard lock(mutex_);
    return uploads_;
  }
  size_t count() { return uploads().size(); }

 private:
  // Guards all four members below, because the uploader and the test's polling of count() may run
  // on different threads.
  std::mutex mutex_;
  std::vector<Upload> uploads_;
  std::vector<Manager::ResultBlock> held_;
  bool hold_ = false;
  // Defaults to accepting, so uploads succeed unless a test calls setAccept(false) or holds and
  // then releases with false.
  bool accept_ = true;
};

class WBSDKStatisticsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Clearing app-scoped instances first keeps a manager or store left behind by another test
    // from leaking into this one.
    base::resetSharedInstances(base::SharedScope::kApp);
    base::Settings::setShared(
        std::make_shared<base::Settings>(base::Dictionary::create({{kWeiboStatisticsSaltSetting, kSalt}})));
  }
  void TearDown() override {
    killProcess();
    base::Settings::setShared(nullptr);
  }

  // The manager of this process, enabled or not, wired to the fake server.
  std::shared_ptr<Manager> manager() {
    // sharedManager() builds the manager even while statistics are disabled, although it then
    // returns null; existingManager() returns that instance either way, so the uploader is wired
    // before any upload can start.
    Manager::sharedManager();
    auto made = Manager::existingManager();
    made->setUploader(server_.uploader());
    return made;
  }
  void enable() { WeiboSDK::setStatisticsEnabled(true); }

  // Everything queued so far has run: record work, the database, and the main loop's answers.
  void settle() {
    auto db = WBSDKDBManager::sharedManager();
    // Two passes, because draining one queue can put new work on the other: record work writes to
    // the database, and database reads answer back to the manager.
    for (int i = 0; i < 2; ++i) {
      db->waitUntilIdle();
      if (auto m = Manager::existingManager()) m->waitUntilIdle();
    }
  }
  // Waits for the upload in flight to end.
  void finishUpload() {
    // spinUntil gives false if the upload never ends, so a stuck upload fails the test instead of
    // hanging; settle() then lets the deletion or retention that follows the answer reach the
    // database.
    ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !Manager::existingManager()->isUploading(); }));
    settle();
  }
  // The stored records, by type.
  std::vector<int32_t> storedTypes() {
    std::vector<int32_t> types;
    auto store = WBSDKDBObjectStore::sharedStore(WBSDKStatisticsRecord::objectClass());
    // The callback may run on the database queue, so settle() has to finish before types is read.
    store->objectsFromTime(0, base::kDistantFuture, [&](std::vector<WBSDKDBObjectStore::Object> records) {
      for (auto& r : records) types.push_back(std::static_pointer_cast<WBSDKStatisticsRecord>(r)->recordType);
    });
    settle();
    // Sorted because the store returns records in no set order, which makes the comparisons
    // independent of order.
    std::sort(types.begin(), types.end());
    return types;
  }
  void post(const char* name) { base::NotificationCenter::defaultCenter().post(name); }

  // Declared first, so it is built before the clock and server and destroyed after them.
  testsupport::AppSandbox sandbox_;
  // Tests move time only through this clock; base::now(), record stamps and the main loop's timers
  // are expected to follow it.
  base::VirtualClock clock_;
  FakeServer server_;
};

// With statistics disabled, the page views and the event leave nothing; only the lifecycle
// notifications produce records, exactly one app start and one app end.
TEST_F(WBSDKStatisticsTest, AppStartAndEndAreRecordedEvenWhileDisabled) {
  EXPECT_FALSE(Manager::sharedManager());  // made, but not answered
  auto m = manager();
  WeiboSDK::beginLogPageView("home");
  WeiboSDK::endLogPageView("home");
  WeiboSDK::event(std::string("tap"));
  post(ui::kApplicationDidEnterBackgroundNotification);
  post(ui::kApplicationWillEnterForegroundNotification);
  settle();
  EXPECT_EQ(storedTypes(),
            (std::vector<int32_t>{WBSDKStatisticsRecordTypeAppStart, WBSDKStatisticsRecordTypeAppEnd}));
}

TEST_F(WBSDKStatisticsTest, PageViewsAndEvents) {
  enable();
  WeiboSDK::setStatisticsLogEnabled(true);
  auto m = manager();
  base::LogCapture log;
  WeiboSDK::beginLogPageView("home");
  settle();
  clock_.advance(3);
  WeiboSDK::beginLogPageView("home");  // only the second beginning counts
  settle();
  // Timeline: begin at t, begin again at t+3, end at t+15.7; the expected duration 12.7 equals
  // 15.7 − 3, which shows that the second begin replaced the first.
  clock_.advance(12.7);
  WeiboSDK::endLogPageView("home");
  // Ending a page that was never begun logs a zero duration but stores nothing, as the two-record
  // assertion below shows.
  WeiboSDK::endLogPageView("never");
  // A begin and end event pair stores no record here; only event() adds one.
  WeiboSDK::beginLogEvent(std::string("e"));
  WeiboSDK::endLogEvent(std::string("e"));
  WeiboSDK::event(std::string("tap"));
  settle();
  EXPECT_TRUE(log.contains("End PageView:'never', atTime:"));
  EXPECT_TRUE(log.contains("Duration:'0.000000'"));
  // Both ends emptied the open-page table, including the page that was begun twice.
  EXPECT_EQ(m->openPageCount(), 0u);

  std::vector<std::shared_ptr<WBSDKStatisticsRecord>> records;
  auto store = WBSDKDBObjectStore::sharedStore(WBSDKStatisticsRecord::objectClass());
  store->objectsFromTime(0, base::kDistantFuture, [&](std::vector<WBSDKDBObjectStore::Object> found) {
    for (auto& r : found) records.push_back(std::static_pointer_cast<WBSDKStatisticsRecord>(r));
  });
  settle();
  ASSERT_EQ(records.size(), 2u);
  std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a->recordType < b->recordType; });
  EXPECT_EQ(records[0]->recordType, WBSDKStatisticsRecordTypePageView);
  EXPECT_EQ(records[0]->pageID, "home");
  EXPECT_NEAR(records[0]->duration, 12.7, 1e-6);
  EXPECT_EQ(records[1]->recordType, WBSDKStatisticsRecordTypeEvent);
  EXPECT_EQ(records[1]->eventID, "tap");
  // An event with no page is stored with an empty page id.
  EXPECT_EQ(records[1]->pageID, "");
}

TEST_F(WBSDKStatisticsTest, UploadFrequencySetting) {
  struct Case {
    double value;
    bool stored;
  };
  // The accepted range is 90 to 28800 seconds inclusive (8 × 3600); 89.9 and 28800.5 fall just
  // outside it and leave the default 600.
  for (const Case& c : {Case{89, false}, Case{89.9, false}, Case{90, true}, Case{28800, true},
                        Case{28800.5, false}, Case{28801, false}}) {
    SCOPED_TRACE(c.value);
    // Removing the key first makes each case start from the default, so a rejected value reads
    // back 600 and not the previous case's value.
    base::UserDefaults::standardUserDefaults()->removeObjectForKey(kWBSDKStatisticsFrequencyKey);
    base::LogCapture log;
    WeiboSDK::setUploadFrequecy(c.value);
    EXPECT_EQ(Manager::uploadFrequency(), c.stored ? c.value : 600);
    EXPECT_EQ(log.contains("Can't not be set below 90 seconds or above 8 hours"), !c.stored);
  }
  // Values written straight to the defaults, bypassing the setter, are range-checked on read too:
  // 0, 50 and 30000 all read back as 600.
  for (double stored : {0.0, 50.0, 30000.0}) {
    base::UserDefaults::standardUserDefaults()->setObject(stored, kWBSDKStatisticsFrequencyKey);
    EXPECT_EQ(Manager::uploadFrequency(), 600);
  }
  // An empty channel id falls back to AppStore.
  WeiboSDK::setChannelID(std::string());
  EXPECT_EQ(Manager::channelID(), "AppStore");
}

TEST_F(WBSDKStatisticsTest, TimerUploadsEveryPeriodButNotWithin90SecondsOfASuccess) {
  double start = base::now();
  auto m = manager();
  m->startApp();
  settle();
  // At 599 s the default 600 s period has not passed, so nothing has been sent.
  base::RunLoop::main()->runUntil(start + 599);
  settle();
  EXPECT_EQ(server_.count(), 0u);

  // Passing 600 s fires the timer; the only stored record is the app start.
  base::RunLoop::main()->runUntil(start + 600.5);
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return server_.count() == 1; }));
  finishUpload();
  EXPECT_EQ(server_.uploads()[0].types, std::vector<int32_t>{WBSDKStatisticsRecordTypeAppStart});
  EXPECT_TRUE(storedTypes().empty());  // accepted: deleted
  double success = Manager::lastUploadSuccessTimestamp();
  // The success stamp is taken when the timer's upload ends, within a second of start+600.
  EXPECT_NEAR(success, start + 600, 1);

  m->endApp();
  settle();
  // 60 s after a success is inside the 90 s guard, so the forced upload is refused with a log line
  // and the count stays at 1.
  clock_.advanceTo(success + 60);
  {
    base::LogCapture log;
    m->forceUpload();
    settle();
    EXPECT_TRUE(
        log.contains("Cannot do the upload process, the time from last uploadTime is not above 90 seconds!"));
    EXPECT_EQ(server_.count(), 1u);
  }
  // At 91 s the guard has passed, and the app-end record goes out.
  clock_.advanceTo(success + 91);
  m->forceUpload();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return server_.count() == 2; }));
  finishUpload();

  // A refused upload changes nothing: the records are offered again.
  m->startApp();
  settle();
  server_.setAccept(false);
  // The advance keeps this forced upload past the guard measured from the last success.
  clock_.advance(91);
  m->forceUpload();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return server_.count() == 3; }));
  finishUpload();
  EXPECT_EQ(storedTypes(), std::vector<int32_t>{WBSDKStatisticsRecordTypeAppStart});
}

TEST_F(WBSDKStatisticsTest, ANewFrequencyRestartsTheTimerOnTheMainLoopFromAnyThread) {
  double start = base::now();
  auto m = manager();
  m->startApp();
  settle();
  // A new frequency set from another thread restarts the timer on the main loop, so an upload
  // fires by start+121 instead of waiting out the 600 s default.
  std::thread([] { WeiboSDK::setUploadFrequecy(120); }).join();
  base::RunLoop::main()->runUntil(start + 121);
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return server_.count() == 1; }));
  finishUpload();
}

TEST_F(WBSDKStatisticsTest, AnUploadDeletesOnlyWhatItSent) {
  auto m = manager();
  m->startApp();
  m->beginLogPageView("list");
  settle();
  clock_.advance(100);
  // Holding the answer keeps the first upload in flight while the page view ends.
  server_.hold();
  m->forceUpload();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return server_.count() == 1; }));
  // While the upload is out, a page view that began before it ends and is written.
  m->endLogPageView("list");
  settle();
  // Flushing writes the new page view to the database before the answer arrives, so the delete
  // that follows acceptance could reach it; it has to stay, because it was made after the upload's
  // window.
  WBSDKDBObjectStore::sharedStore(WBSDKStatisticsRecord::objectClass())->flushBuffers();
  server_.release(true);
  finishUpload();
  EXPECT_EQ(server_.uploads()[0].types, std::vector<int32_t>{WBSDKStatisticsRecordTypeAppStart});
  EXPECT_EQ(storedTypes(), std::vector<int32_t>{WBSDKStatisticsRecordTypePageView});

  // A record made at the very instant of an upload is not in its window, and stays.
  clock_.advance(100);
  // The 100 s advance also clears the guard after the first upload; with no advance between this
  // event and forceUpload, the event's time equals the upload time and it stays behind.
  m->event(std::string("now"), std::nullopt, nullptr);
  settle();
  m->forceUpload();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return server_.count() == 2; }));
  finishUpload();
  EXPECT_EQ(server_.uploads()[1].types, std::vector<int32_t>{WBSDKStatisticsRecordTypePageView});
  EXPECT_EQ(storedTypes(), std::vector<int32_t>{WBSDKStatisticsRecordTypeEvent});
}

TEST_F(WBSDKStatisticsTest, AForcedUploadDuringATimedOneSendsNothingTwice) {
  double start = base::now();
  auto m = manager();
  m->startApp();
  m->endApp();
  settle();
  server_.hold();
  // The timer fires with both app records stored, and the held answer keeps that upload in flight.
  base::RunLoop::main()->runUntil(start + 600.5);
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return server_.count() == 1; }));
  // Two forced uploads, one through the manager and one through the SDK entry point after
  // enabling, both arrive while an upload is out and start nothing.
  m->forceUpload();
  WeiboSDK::setStatisticsEnabled(true);
  WeiboSDK::forceUploadRecords();
  settle();
  EXPECT_EQ(server_.count(), 1u);
  server_.release(true);
  finishUpload();
  // After the success, a forced upload past the guard finds no records and makes no server call;
  // the first upload carried both records.
  clock_.advance(91);
  m->forceUpload();
  settle();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !m->isUploading(); }));
  EXPECT_EQ(server_.count(), 1u);  // nothing left to send
  EXPECT_EQ(server_.uploads()[0].ids.size(), 2u);
}

TEST_F(WBSDKStatisticsTest, KilledAfterAFlushEveryFlushedRecordArrivesOnceAfterTheRestart) {
  enable();
  auto m = manager();
  m->startApp();
  // The three events (type 3), the app start and the app end from the background notification give
  // the five types expected after the restart.
  for (int i = 0; i < 3; ++i) m->event("e" + std::to_string(i), "home", nullptr);
  settle();
  post(ui::kApplicationDidEnterBackgroundNotification);
  settle();
  // The app-end record is made on the manager's queue while the move flushes: written by this move
  // or the next flush.
  WBSDKDBObjectStore::sharedStore(WBSDKStatisticsRecord::objectClass())->flushBuffers();
  m->event(std::string("buffered"), std::nullopt, nullptr);  // in memory only: lost with the process
  settle();
  // Releasing the test's reference lets killProcess destroy the manager instead of leaving it
  // alive through m.
  m.reset();
  killProcess();

  clock_.advance(30);
  auto restarted = manager();
  restarted->forceUpload();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return server_.count() == 1; }));
  finishUpload();
  auto sent = server_.uploads()[0];
  std::sort(sent.types.begin(), sent.types.end());  // the store reads in no set order
  EXPECT_EQ(sent.types, (std::vector<int32_t>{0, 1, 3, 3, 3}));
  // Distinct ids show that no flushed record was written twice.
  EXPECT_EQ(std::set<std::string>(sent.ids.begin(), sent.ids.end()).size(), sent.ids.size());
  // A second forced upload past the guard finds nothing left, so each flushed record arrived once
  // and was deleted.
  clock_.advance(91);
  restarted->forceUpload();
  settle();
  ASSERT_TRUE(base::RunLoop::main()->spinUntil([&] { return !restarted->isUploading(); }));
  EXPECT_EQ(server_.count(), 1u);
}

TEST(WBSDKStatisticsFormatTest, SignFromFixedInputs) {
  EXPECT_EQ(Manager::uploadSign(std::string("aid-123"), "2045436852", kSalt, 1704067800), "031bc00");
  // A missing aid and an empty aid give the same sign.
  EXPECT_EQ(Manager::uploadSign(std::nullopt, "2045436852", kSalt, 1704067800), "b73a4d0");
  EXPECT_EQ(Manager::uploadSign(std::string(), "2045436852", kSalt, 1704067800), "b73a4d0");
}

// Only a dictionary whose result is exactly the string OK is accepted; extra keys are allowed,
// while a different case, a trailing space, other value types, a top-level array or string, and an
// empty reply are all refused.
TEST(WBSDKStatisticsFormatTest, OnlyAResultOfOKAcceptsAnUpload) {
  struct Case {
    const char* reply;
    bool accepted;
  } cases[] = {
      {R"({"result":"OK"})", true},
      {R"({"result":"OK","extra":1})", true},
      {R"({"result":"ok"})", false},
      {R"({"result":"OK "})", false},
      {R"({"result":1})", false},
      {R"({"result":["OK"]})", false},
      {R"({"error":"x"})", false},
      {R"(["OK"])", false},
      {R"("OK")", false},
      {"", false},
  };
  for (const auto& c : cases) {
    base::Value reply = JSONCodecDeserializing::objectFromJSONString(c.reply);
    EXPECT_EQ(Manager::isAcceptingReply(reply), c.accepted) << c.reply;
  }
}

TEST(WBSDKStatisticsFormatTest, DocumentOfThreeRecords) {
  base::Settings::setShared(
      std::make_shared<base::Settings>(base::Dictionary::create({{kWeiboStatisticsSaltSetting, kSalt}})));
  auto start = std::make_shared<WBSDKStatisticsRecord>();
  start->recordType = WBSDKStatisticsRecordTypeAppStart;
  start->time = 1704067200.9;
  auto page = std::make_shared<WBSDKStatisticsRecord>();
  page->recordType = WBSDKStatisticsRecordTypePageView;
  page->pageID = "home";
  page->time = 1704067201;
  page->duration = 12.7;
  auto event = std::make_shared<WBSDKStatisticsRecord>();
  event->recordType = WBSDKStatisticsRecordTypeEvent;
  event->eventID = "tap";
  event->pageID = "";
  event->userInfo = base::Dictionary::create({{"a", "1"}, {"b", 2}});
  event->time = 1704067202;

  WBSDKStatisticsAppFacts facts{std::nullopt, "2045436852", "com.example.app", "", "AppStore", "1.0"};
  auto text = Manager::uploadFormatWithRecords({start, page, event}, 1704067800, facts);
  ASSERT_TRUE(text);
  base::Value doc = JSONCodecDeserializing::objectFromJSONString(*text);
  ASSERT_TRUE(doc.isDictionary());
  // Without an aid the key is left out of the document.
  EXPECT_TRUE(doc["aid"].isNil());
  EXPECT_TRUE(doc["key_hash"].isNil());  // empty: left out
  EXPECT_EQ(doc["sign"], base::Value("b73a4d0"));
  EXPECT_EQ(doc["time"], base::Value(1704067800));
  EXPECT_EQ(doc["platform"], base::Value("iOS"));
  EXPECT_EQ(doc["packagename"], base::Value("com.example.app"));
  EXPECT_EQ(doc["length"], base::Value(3));
  ASSERT_EQ(doc["content"].array()->count(), 3u);
  // Each content entry is itself a JSON string and has to be parsed a second time.
  base::Value first = JSONCodecDeserializing::objectFromJSONString(doc["content"][0].stringView());
  // A fractional record time is truncated: 1704067200.9 is written as 1704067200.
  EXPECT_EQ(first["time"], base::Value(1704067200));
  EXPECT_TRUE(first["duration"].isNil());
  base::Value second = JSONCodecDeserializing::objectFromJSONString(doc["content"][1].stringView());
  // A duration of 12.7 is written as the whole number 12.
  EXPECT_EQ(second["duration"], base::Value(12));
  EXPECT_EQ(second["page_id"], base::Value("home"));
  base::Value third = JSONCodecDeserializing::objectFromJSONString(doc["content"][2].stringView());
  // userInfo is flattened to key:value pairs joined by '|', here a then b.
  EXPECT_EQ(third["extend"], base::Value("a:1|b:2"));
  EXPECT_TRUE(third["page_id"].isNil());
  EXPECT_TRUE(third["duration"].isNil());
  EXPECT_TRUE(first["extend"].isNil());

  // The salt never reaches the text. Without the setting the shipped value signs; another setting
  // signs otherwise.
  EXPECT_EQ(text->find(kSalt), std::string::npos);
  // With the setting dropped, the shipped default salt signs, and the test expects the same sign
  // it got with kSalt installed.
  base::Settings::setShared(nullptr);
  base::LogCapture log;
  auto shipped = Manager::uploadFormatWithRecords({start}, 1704067800, facts);
  ASSERT_TRUE(shipped);
  EXPECT_EQ(JSONCodecDeserializing::objectFromJSONString(*shipped)["sign"], doc["sign"]);
  base::Settings::setShared(
      std::make_shared<base::Settings>(base::Dictionary::create({{kWeiboStatisticsSaltSetting, "other"}})));
  auto other = Manager::uploadFormatWithRecords({start}, 1704067800, facts);
  ASSERT_TRUE(other);
  EXPECT_NE(JSONCodecDeserializing::objectFromJSONString(*other)["sign"], doc["sign"]);
  // The log capture spans both signing calls, and no captured line may contain the salt.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(kSalt), std::string::npos);
}

}  // namespace
