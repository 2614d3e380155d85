#include "src/Analytics/STAWXOStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/log.h"
#include "src/Analytics/STAWXODataConfig.h"
#include "tests/src/Analytics/analytics_env.h"

namespace {

class STAWXOStoreTest : public AnalyticsEnv {
 protected:
  STAWXOStore& store() { return STAWXOStore::getInstance(); }

  // Stores one custom event with that creation time and id; waits for it.
  void storeOne(uint32_t ts, const std::string& id = "e", int32_t type = 1000) {
    std::shared_ptr<STAWXOEvent> event;
    if (type == kSTAWXOEventError) {
      auto e = std::make_shared<STAWXOErrorEvent>();
      e->error = id;
      event = e;
    } else {
      auto e = std::make_shared<STAWXOCustomEvent>();
      e->eventID = id;
      event = e;
    }
    event->ts = ts;
    bool done = false;
    store().storeEvent(event, [&] { done = true; });
    store().sync([] {});
    EXPECT_TRUE(done);
  }
  std::vector<std::string> receivedIds() {
    std::vector<std::string> out;
    for (auto& v : received()) out.push_back(v["ei"].isNil() ? v["er"].str() : v["ei"].str());
    return out;
  }
  std::string documents(const char* name) {
    return base::files::stringByAppendingPathComponent(base::sandbox::documentsPath(), name);
  }
};

TEST_F(STAWXOStoreTest, TablesAsCreatedAndVersionKeySet) {
  std::vector<std::string> sql;
  for (auto& row :
       store().query("select sql from sqlite_master where type = 'table' and name != 'sqlite_sequence' "
                     "order by name",
                     {}))
    sql.push_back(*row[0]);
  EXPECT_EQ(
      sql,
      (std::vector<std::string>{
          "CREATE TABLE config(type INTEGER, content TEXT, md5sum TEXT, version INTEGER, PRIMARY KEY(type))",
          "CREATE TABLE events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content TEXT, status "
          "INTEGER, send_count INTEGER, ts INTEGER)",
          "CREATE TABLE user(uid TEXT, user_type INTEGER, app_ver TEXT, ts INTEGER, PRIMARY KEY(uid))"}));
  EXPECT_EQ(base::UserDefaults::standardUserDefaults()->integerForKey(kSTAWXODatabaseVersionKey), 1);
  EXPECT_TRUE(base::files::exists(documents(".rezevaz_wxo_analysis.db")));
}

TEST_F(STAWXOStoreTest, EvictionAtTheLimitTakesEveryRowOfTheOldestSecond) {
  STAWXOConfig::getInstance().setMaxStoreEventCount(4);
  storeOne(100, "a");
  storeOne(100, "b");
  storeOne(101, "c");
  storeOne(102, "d");
  EXPECT_EQ(store().storedEventCount(), 4u);
  storeOne(103, "e");  // a and b go
  auto events = store().loadCachedEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].ts, 101u);
  EXPECT_EQ(events[2].ts, 103u);
}

TEST_F(STAWXOStoreTest, OversizeEventsDroppedExceptErrorsAndTheCompletionRunsAnyway) {
  STAWXOConfig::getInstance().setMaxReportEventLength(600);
  std::string big(1000, 'x');
  storeOne(1, big);                     // a custom event: dropped
  storeOne(2, big, kSTAWXOEventError);  // an error: kept
  auto events = store().loadCachedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].content.find("\"et\":3"), std::string::npos);
}

TEST_F(STAWXOStoreTest, UploadDeletesTheBatchAndAllContinuesUntilNothingWaits) {
  STAWXOConfig::getInstance().setMaxLoadEventCount(2);
  for (uint32_t i = 0; i < 5; ++i) storeOne(10 + i, "e" + std::to_string(i));
  store().sendCachedEvents(0);  // one batch, no continuation
  settle();
  EXPECT_EQ(receivedIds(), (std::vector<std::string>{"e0", "e1"}));
  EXPECT_EQ(store().storedEventCount(), 3u);
  store().sendCachedEvents(-1);
  settle();
  EXPECT_EQ(receivedIds(), (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4"}));
  EXPECT_EQ(collector_->reports().size(), 3u);
  EXPECT_TRUE(storedRows().empty());
}

TEST_F(STAWXOStoreTest, FailedUploadsCountUpAndTheRetryLimitDeletes) {
  STAWXOConfig::getInstance().setMaxSendRetryCount(3);
  storeOne(1, "x");
  collector_->setDown(true);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    store().sendCachedEvents(-1);
    settle();
    EXPECT_EQ(storedRows(), (std::vector<std::pair<int, int>>{{1, attempt}}));
  }
  store().sendCachedEvents(-1);  // the third failure
  settle();
  EXPECT_TRUE(storedRows().empty());
  EXPECT_EQ(collector_->eventCount(), 0u);
}

TEST_F(STAWXOStoreTest, SlowUploadIsNotPickedTwice) {
  storeOne(1, "once");
  collector_->setSlow(true);
  store().sendCachedEvents(-1);
  // While the first upload hangs at the collector, more cycles find nothing waiting.
  store().sync([] {});
  EXPECT_EQ(storedRows(), (std::vector<std::pair<int, int>>{{kSTAWXOEventSending, 0}}));
  store().sendCachedEvents(-1);
  store().sendCachedEvents(-1);
  store().sync([] {});
  collector_->setSlow(false);
  settle();
  EXPECT_EQ(receivedIds(), (std::vector<std::string>{"once"}));
}

TEST_F(STAWXOStoreTest, BatchThatCannotBeMarkedAsSendingIsNotSent) {
  storeOne(1, "a");
  storeOne(2, "b");
  ASSERT_EQ(store().updateDatabase(
                "create trigger refuse before update on events begin select raise(abort, 'no'); end"),
            SQLITE_OK);
  store().sendCachedEvents(-1);
  settle();
  // Still waiting, so a later cycle would pick them again: nothing may have left.
  EXPECT_EQ(collector_->eventCount(), 0u);
  EXPECT_EQ(storedRows(), (std::vector<std::pair<int, int>>{{1, 0}, {1, 0}}));
  ASSERT_EQ(store().updateDatabase("drop trigger refuse"), SQLITE_OK);
  store().sendCachedEvents(-1);
  settle();
  EXPECT_EQ(receivedIds(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(STAWXOStoreTest, FailingStatementRollsTheWholeBatchBack) {
  for (uint32_t i = 0; i < 3; ++i) storeOne(i, "r" + std::to_string(i));
  auto batch = store().loadCachedEvents();
  ASSERT_EQ(batch.size(), 3u);
  ASSERT_EQ(
      store().updateDatabase("create trigger refuse before delete on events when old.event_id = " +
                             std::to_string(batch[1].eventId) + " begin select raise(abort, 'no'); end"),
      SQLITE_OK);
  bool called = false;
  store().deleteEvents(batch, [&] { called = true; });
  store().sync([] {});
  EXPECT_TRUE(called);
  EXPECT_EQ(storedRows().size(), 3u);
  EXPECT_EQ(store().storedEventCount(), 3u);
}

// Events stored together share one transaction; when SQLite ends it under them (the file at its size
// limit), the rest of the burst is not stored one by one: the burst is stored whole or not at all.
TEST_F(STAWXOStoreTest, ABurstWhoseTransactionEndsUnderItStoresNothing) {
  STAWXOConfig::getInstance().setMaxReportEventLength(100000);
  storeOne(1, "kept");
  auto pages = store().query("pragma page_count", {});
  ASSERT_EQ(pages.size(), 1u);
  store().updateDatabase("pragma max_page_count = " + std::to_string(std::stoi(*pages[0][0]) + 3));
  // Held back until all are queued, so they are stored as one burst.
  std::promise<void> gate;
  store().queue().async([future = gate.get_future().share()] { future.wait(); });
  auto event = [](const std::string& id) {
    auto e = std::make_shared<STAWXOCustomEvent>();
    e->eventID = id;
    e->ts = 2;
    return e;
  };
  int done = 0;
  store().storeEvent(event("before"), [&] { ++done; });
  for (int i = 0; i < 20; ++i) store().storeEvent(event(std::string(3000, 'x')), [&] { ++done; });
  store().storeEvent(event("after"), [&] { ++done; });
  gate.set_value();
  store().sync([] {});
  EXPECT_EQ(done, 22);
  EXPECT_EQ(storedRows().size(), 1u);
  EXPECT_EQ(store().storedEventCount(), 1u);
}

// At the limit an event's store is two statements, the eviction of the oldest second and the insert.
// When SQLite ends the burst's transaction at the eviction (a full disk refusing the delete; here a
// trigger that rolls back), the insert is not run: it would commit on its own. Read back on another
// connection: the oldest event only.
TEST_F(STAWXOStoreTest, ABurstWhoseEvictionEndsItsTransactionStoresNothing) {
  STAWXOConfig::getInstance().setMaxStoreEventCount(1);
  storeOne(1, "oldest");
  ASSERT_EQ(store().updateDatabase("create trigger full before delete on events begin "
                                   "select raise(rollback, 'database or disk is full'); end"),
            SQLITE_OK);
  storeOne(2, "new");
  auto other = base::sqlite::Database::open(documents(".rezevaz_wxo_analysis.db"));
  ASSERT_TRUE(other);
  auto rows = other->prepare("select ts from events");
  ASSERT_TRUE(rows);
  std::vector<int64_t> stored;
  for (auto step = rows->step(); step && *step == base::sqlite::StepResult::Row; step = rows->step())
    stored.push_back(rows->columnInt64(0));
  EXPECT_EQ(stored, std::vector<int64_t>{1});
  EXPECT_EQ(store().storedEventCount(), 1u);
}

TEST_F(STAWXOStoreTest, SendingEventsWaitAgainAfterARestart) {
  storeOne(1, "a");
  storeOne(2, "b");
  store().updateEvents(store().loadCachedEvents(), kSTAWXOEventSending);
  store().sync([] {});
  EXPECT_EQ(store().storedEventCount(), 0u);
  restart();
  store().launch();
  store().sync([] {});
  EXPECT_EQ(store().storedEventCount(), 2u);
}

TEST_F(STAWXOStoreTest, OldFileReplacesTheHiddenOne) {
  storeOne(1, "hidden");
  store().close();
  // The visible file: a database with one waiting event of its own.
  std::filesystem::copy_file(documents(".rezevaz_wxo_analysis.db"), documents("rezevaz_wxo_analysis.db"));
  restart();
  store().updateDatabase("update events set content = ?", {std::string("{\"ei\":\"visible\"}")});
  store().close();
  std::filesystem::rename(documents(".rezevaz_wxo_analysis.db"), documents("rezevaz_wxo_analysis.db"));
  std::filesystem::copy_file(documents("rezevaz_wxo_analysis.db"), documents("keep.db"));
  // Now both: hidden holds "hidden" again, visible holds "visible".
  restart();
  storeOne(1, "hidden");
  store().close();
  std::filesystem::copy_file(documents("keep.db"), documents("rezevaz_wxo_analysis.db"),
                             std::filesystem::copy_options::overwrite_existing);
  restart();
  auto events = store().loadCachedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].content, "{\"ei\":\"visible\"}");
  EXPECT_FALSE(base::files::exists(documents("rezevaz_wxo_analysis.db")));
}

TEST_F(STAWXOStoreTest, CorruptFileIsMadeAgainAndLaterEventsAreKept) {
  storeOne(1, "before");
  store().close();
  {
    std::ofstream out(documents(".rezevaz_wxo_analysis.db"), std::ios::binary | std::ios::trunc);
    out << std::string(8192, '\x5a');
  }
  base::LogCapture log;
  restart();
  storeOne(2, "after");
  auto events = store().loadCachedEvents();
  EXPECT_TRUE(log.contains("The analytics database " + documents(".rezevaz_wxo_analysis.db") +
                           " is damaged (file is not a database); a new one replaces it"))
      << ::testing::PrintToString(log.lines());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].content.find("after"), std::string::npos);
  // The user row and configuration work again too.
  EXPECT_TRUE(store().loadUser());
}

// A store that cannot be opened at all (a folder stands in its place) says so, once, with its path,
// as a damaged file does; the folder is left as it is.
TEST_F(STAWXOStoreTest, AStoreThatCannotBeOpenedIsLoggedWithItsPath) {
  store().close();
  const std::string path = documents(".rezevaz_wxo_analysis.db");
  std::filesystem::remove(path);
  std::filesystem::create_directories(path + "/kept");
  base::LogCapture log;
  restart();
  storeOne(1, "lost");
  storeOne(2, "lost too");
  EXPECT_TRUE(store().loadCachedEvents().empty());
  size_t said = 0;
  for (const std::string& line : log.lines())
    if (line.find("The analytics database " + path + " cannot be opened (") != std::string::npos) ++said;
  EXPECT_EQ(said, 1u) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(std::filesystem::is_directory(path + "/kept"));
}

// The file stops being a database while the store has it open, with both kept statements prepared:
// the event being stored then lands in the new file, and the statements work on the new connection.
TEST_F(STAWXOStoreTest, CorruptionFoundWhileOpenKeepsTheEventBeingStored) {
  storeOne(1, "before");
  STAWXODataConfig item;
  item.type = 2;
  item.content = "{}";
  item.md5 = "-";
  item.version = 1;
  store().storeConfig(item);
  store().sync([] {});
  const std::string path = documents(".rezevaz_wxo_analysis.db");
  {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file << std::string(static_cast<size_t>(std::filesystem::file_size(path)), '\x5a');
  }
  base::LogCapture log;
  storeOne(2, "caught");
  auto events = store().loadCachedEvents();
  EXPECT_TRUE(log.contains("The analytics database " + path + " is damaged"))
      << ::testing::PrintToString(log.lines());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].content.find("caught"), std::string::npos);
  item.version = 2;
  store().storeConfig(item);
  store().sync([] {});
  std::vector<uint32_t> versions;
  store().loadConfig([&](const STAWXODataConfig& c) { versions.push_back(c.version); });
  EXPECT_EQ(versions, (std::vector<uint32_t>{2}));
}

// A user row that cannot be read neither blocks the store's queue (which asks for it while writing
// an event) nor is asked for again with every event: only after a minute.
TEST_F(STAWXOStoreTest, UserThatFailsToLoadIsAskedForAgainOnlyAfterAMinute) {
  base::VirtualClock clock;
  ASSERT_EQ(store().updateDatabase("drop table user"), SQLITE_OK);
  // Waits in real time (the virtual clock stays where the test puts it).
  auto storeWithDeadline = [&](const std::string& id) {
    auto event = std::make_shared<STAWXOCustomEvent>();
    event->eventID = id;
    auto done = std::make_shared<std::promise<void>>();
    auto stored = done->get_future();
    store().storeEvent(event, [done] { done->set_value(); });
    return stored.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  };
  ASSERT_TRUE(storeWithDeadline("failed"));
  store().initDB();  // the table is back, but the failure is remembered for a minute
  ASSERT_TRUE(storeWithDeadline("remembered"));
  clock.advance(60);
  ASSERT_TRUE(storeWithDeadline("retried"));
  std::vector<bool> hasUserType;
  for (const auto& e : store().loadCachedEvents())
    hasUserType.push_back(e.content.find("\"ut\":") != std::string::npos);
  EXPECT_EQ(hasUserType, (std::vector<bool>{false, false, true}));
}

// The database lives in the app's sandbox: closed to others whatever the umask, its journal too.
TEST_F(STAWXOStoreTest, TheDatabaseIsPrivateWhateverTheUmask) {
  store().close();
  std::filesystem::remove(documents(".rezevaz_wxo_analysis.db"));
  const mode_t old = ::umask(0);
  restart();
  storeOne(1, "private");
  store().updateDatabase("update events set content = ?", {std::string("{\"ei\":\"x\"}")});
  ::umask(old);
  for (const auto& e : std::filesystem::directory_iterator(base::sandbox::documentsPath())) {
    if (e.path().filename().string().rfind(".rezevaz_wxo_analysis.db", 0) != 0) continue;
    EXPECT_EQ(std::filesystem::status(e.path()).permissions(), std::filesystem::perms(0600)) << e.path();
  }
  EXPECT_EQ(store().loadCachedEvents().size(), 1u);
}

TEST_F(STAWXOStoreTest, UserTextsAreStoredAsTheyAre) {
  auto user = store().loadUser();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->uid, STAWXOSharedUDID::value());
  EXPECT_EQ(store().getSTAWXOSharedUDID(), user->uid);
  user->appVer = "2.0 'beta'); drop table events; --";
  user->userType = 3;
  store().storeUser(*user);
  store().sync([] {});
  restart();
  auto again = store().loadUser();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->appVer, user->appVer);
  EXPECT_EQ(again->userType, 3);
  storeOne(1, "still here");
  EXPECT_EQ(store().loadCachedEvents().size(), 1u);
}

}  // namespace
