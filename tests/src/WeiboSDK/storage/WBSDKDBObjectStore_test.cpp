/*
 * Tests the statistics object store and the database manager behind it. Records added through the
 * shared store wait in a memory buffer until a later addition, an explicit flush or the app
 * entering the background writes them to the statistics table. Reads and range deletes are queued
 * on the manager's database queue, so the fixture's helpers call waitUntilIdle before checking
 * results. The virtual clock sets each record's time exactly. Resetting the app-scope shared
 * instances works as a process restart: the next store or manager call builds fresh objects and
 * reopens the database file.
 */
#include "src/WeiboSDK/storage/WBSDKDBObjectStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/sandbox.h"
#include "platform/base/shared_instance.h"
#include "platform/ui/application.h"
#include "src/WeiboSDK/storage/WBSDKDBManager.h"
#include "src/WeiboSDK/storage/WBSDKStatisticsRecord.h"
#include "tests/support/app_sandbox.h"

namespace {

// The process ends: the stores forget what waits in memory, the database closes.
void dropStatistics() {
  // Every app-scope shared instance is dropped, so the next sharedStore or sharedManager call
  // builds a new one; tests also call this mid-way to stand for a restart.
  base::resetSharedInstances(base::SharedScope::kApp);
}

class WBSDKDBObjectStoreTest : public testing::Test {
 protected:
  // Each test starts with an empty buffer and no open manager, because the previous test's shared
  // objects are gone.
  void TearDown() override { dropStatistics(); }

  std::shared_ptr<WBSDKDBObjectStore> store() {
    // Repeated calls give one store until the next reset; the first test depends on this, since
    // its buffered count spans several calls.
    return WBSDKDBObjectStore::sharedStore(WBSDKStatisticsRecord::objectClass());
  }
  std::shared_ptr<WBSDKStatisticsRecord> record(int32_t type,
                                                std::optional<std::string> page = std::nullopt) {
    // Only the type and, optionally, a page are set; the round-trip test shows the unset IDs read
    // back as empty strings.
    return WBSDKStatisticsRecord::recordWithEventID(std::nullopt, std::move(page), nullptr, type);
  }
  // Rows in the table, read on the database queue after everything queued before.
  int rows() {
    // Starts at -1 so a query block that never ran is told apart from an empty table.
    int count = -1;
    auto manager = WBSDKDBManager::sharedManager();
    manager->readDatabaseBlockInTransaction(
        [&](WBSDKSQLDatabase& db) { count = db.intForQuery("select count(*) from statistics_records"); });
    // The read block runs on the database queue; without this wait the count could be returned
    // before the block has set it.
    manager->waitUntilIdle();
    return count;
  }
  std::vector<std::shared_ptr<WBSDKStatisticsRecord>> read(double from, double to, bool* called = nullptr) {
    std::vector<std::shared_ptr<WBSDKStatisticsRecord>> out;
    store()->objectsFromTime(from, to, [&](std::vector<WBSDKDBObjectStore::Object> records) {
      if (called) *called = true;
      for (auto& r : records) out.push_back(std::static_pointer_cast<WBSDKStatisticsRecord>(r));
    });
    // The callback runs from the database queue, so this wait makes sure it has filled the output
    // before the vector is returned.
    WBSDKDBManager::sharedManager()->waitUntilIdle();
    return out;
  }

  testsupport::AppSandbox sandbox_;
  // Record times come from this clock, so advance(n) moves the next record exactly n seconds
  // later.
  base::VirtualClock clock_;
};

TEST_F(WBSDKDBObjectStoreTest, TenRecordsWaitInMemoryAndTheEleventhWritesThem) {
  for (int i = 0; i < 10; ++i) {
    store()->addObject(record(WBSDKStatisticsRecordTypeAppStart));
    clock_.advance(1);
  }
  // All ten are still buffered, so the table is empty.
  EXPECT_EQ(rows(), 0);
  store()->addObject(record(WBSDKStatisticsRecordTypeAppEnd));
  // Adding the eleventh writes the ten buffered records; the eleventh itself stays in the buffer,
  // giving 10 rows and a buffered count of 1.
  EXPECT_EQ(rows(), 10);
  EXPECT_EQ(store()->bufferedCount(), 1u);

  // The app going to the background writes the rest.
  base::NotificationCenter::defaultCenter().post(ui::kApplicationDidEnterBackgroundNotification);
  // The background notification flushes the one remaining record: 10 + 1 = 11 rows.
  EXPECT_EQ(rows(), 11);
  EXPECT_EQ(store()->bufferedCount(), 0u);
  bool caches = false;
  WBSDKDBManager::sharedManager()->readDatabaseBlockInTransaction(
      [&](WBSDKSQLDatabase& db) { caches = db.shouldCacheStatements(); });
  WBSDKDBManager::sharedManager()->waitUntilIdle();
  EXPECT_TRUE(caches) << "the records' INSERT is prepared once";
}

// The records sit at t and t + 5. read(t, t+6) holds both, read(t, t+5) holds only the first
// because the end is excluded, and deleteObjectsFromTime(t-1, t+5) removes both because there the
// end is included.
TEST_F(WBSDKDBObjectStoreTest, RangeReadExcludesItsEndAndRangeDeleteIncludesIt) {
  double t = base::now();
  store()->addObject(record(WBSDKStatisticsRecordTypeAppStart));
  clock_.advance(5);
  store()->addObject(record(WBSDKStatisticsRecordTypePageView, "home"));

  // Read right after the additions: both there, no flush needed by the caller.
  EXPECT_EQ(read(t, t + 6).size(), 2u);
  auto firstOnly = read(t, t + 5);
  ASSERT_EQ(firstOnly.size(), 1u);
  EXPECT_EQ(firstOnly[0]->recordType, WBSDKStatisticsRecordTypeAppStart);

  bool called = false;
  // An empty range (t, t) and a reversed range (t+5, t) never call the callback, not even with an
  // empty vector.
  read(t, t, &called);
  read(t + 5, t, &called);
  EXPECT_FALSE(called);

  store()->deleteObjectsFromTime(t - 1, t + 5);
  EXPECT_EQ(rows(), 0);
}

TEST_F(WBSDKDBObjectStoreTest, RecordsReadBackAsWritten) {
  double t = base::now();
  store()->addObject(record(WBSDKStatisticsRecordTypeAppStart));
  auto event = WBSDKStatisticsRecord::recordWithEventID(
      "tap", "home", base::Dictionary::create({{"a", "1"}, {"quote", "it's \"x\""}}),
      WBSDKStatisticsRecordTypeEvent);
  event->time = t + 0.25;
  event->duration = 0;
  store()->addObject(event);
  auto page = record(WBSDKStatisticsRecordTypePageView, "list");
  page->time = t + 0.5;
  page->duration = 12.7;
  store()->addObject(page);

  auto records = read(t, t + 1);
  ASSERT_EQ(records.size(), 3u);
  std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a->time < b->time; });
  // Fields left unset come back as empty strings, and a missing user info stays absent.
  EXPECT_EQ(records[0]->aid, "");
  EXPECT_EQ(records[0]->pageID, "");
  EXPECT_EQ(records[0]->eventID, "");
  EXPECT_FALSE(records[0]->userInfo);
  EXPECT_EQ(records[0]->time, t);
  EXPECT_EQ(records[1]->eventID, "tap");
  ASSERT_TRUE(records[1]->userInfo);
  // Quotes in user info values survive the write and the read.
  EXPECT_EQ(records[1]->userInfo->valueForKey("quote"), base::Value("it's \"x\""));
  EXPECT_EQ(records[1]->recordType, WBSDKStatisticsRecordTypeEvent);
  EXPECT_EQ(records[2]->duration, 12.7);
  // The unique ID is stored and read back rather than made anew on reading.
  EXPECT_EQ(records[2]->uniqueID(), page->uniqueID());
}

TEST_F(WBSDKDBObjectStoreTest, OverlappingReadsEachGetEveryRecord) {
  double t = base::now();
  for (int i = 0; i < 5; ++i) {
    store()->addObject(record(WBSDKStatisticsRecordTypeAppStart));
    clock_.advance(1);
  }
  // The callbacks are serialized by the lock in case they run on different threads at once.
  std::mutex mutex;
  std::vector<size_t> sizes;
  for (int i = 0; i < 8; ++i)
    store()->objectsFromTime(t, t + 10, [&](std::vector<WBSDKDBObjectStore::Object> records) {
      std::lock_guard lock(mutex);
      sizes.push_back(records.size());
    });
  WBSDKDBManager::sharedManager()->waitUntilIdle();
  // Each of the eight reads must see all five records, including any still buffered when the reads
  // were queued.
  EXPECT_EQ(sizes, std::vector<size_t>(8, 5u));
}

TEST_F(WBSDKDBObjectStoreTest, DeleteByUniqueIDTakesExactlyThoseRecords) {
  double t = base::now();
  auto a = record(WBSDKStatisticsRecordTypeAppStart);
  auto b = record(WBSDKStatisticsRecordTypeAppEnd);
  store()->addObject(a);
  store()->addObject(b);
  // The flush puts both records in the table before the delete runs against it.
  store()->flushBuffers();
  // The second ID holds quote and SQL text. It has to be matched as a plain value, which matches
  // nothing, so only a's row is removed.
  store()->deleteObjectsWithUniqueIDs({a->uniqueID(), "x'; delete from statistics_records; --"});
  auto left = read(t, t + 1);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->recordType, WBSDKStatisticsRecordTypeAppEnd);
}

// What stands at the database's path when the statistics start: a file that is no database, or
// something that cannot be opened as one. Either is set aside and the statistics go on.
TEST_F(WBSDKDBObjectStoreTest, UnusableDatabaseIsSetAsideAndAFreshOneUsed) {
  namespace fs = std::filesystem;
  const fs::path path = fs::path(base::sandbox::cachesPath()) / kWBSDKStatisticsDatabaseName;
  // One spoiler writes 4096 bytes of non-database text; the other puts a directory where the file
  // should be.
  const std::function<void()> spoilers[] = {
      [&] { std::ofstream(path) << std::string(4096, 'x'); },
      [&] { fs::create_directory(path); },
  };
  for (const auto& spoil : spoilers) {
    dropStatistics();
    // Leftovers from the previous iteration are removed, so each case starts from just its own
    // spoiled path.
    fs::remove_all(path);
    fs::remove_all(path.string() + ".damaged");
    spoil();
    base::LogCapture log;
    double t = base::now();
    store()->addObject(record(WBSDKStatisticsRecordTypeAppStart));
    EXPECT_EQ(read(t, t + 1).size(), 1u);
    EXPECT_TRUE(log.contains("is set aside as"));
    EXPECT_TRUE(fs::exists(path.string() + ".damaged"));
    // The damaged item is renamed with a .damaged suffix, and a new regular database file takes
    // its place.
    EXPECT_TRUE(fs::is_regular_file(path));
  }
}

// The first start takes the database the package ships; a later one keeps its own.
TEST_F(WBSDKDBObjectStoreTest, TheShippedStarterDatabaseIsCopiedOnlyWhenThereIsNone) {
  namespace fs = std::filesystem;
  // A minimal property list is enough for the sandbox to provide a package directory.
  ASSERT_TRUE(sandbox_.installPackage(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                                      R"(<key>CFBundleIdentifier</key><string>com.example.app</string>)"
                                      R"(</dict></plist>)"));
  // The starter: one record of an hour ago, written by a store of its own and moved into the package.
  const double t = base::now();
  const fs::path cached = fs::path(base::sandbox::cachesPath()) / kWBSDKStatisticsDatabaseName;
  const fs::path shipped = sandbox_.packagePath() / kWBSDKStatisticsDatabaseName;
  auto old = record(WBSDKStatisticsRecordTypeAppStart);
  old->time = t - 3600;
  store()->addObject(old);
  // The flush puts the old record on disk before the database file is moved into the package.
  store()->flushBuffers();
  ASSERT_EQ(rows(), 1);
  dropStatistics();
  // The caches folder now has no database, so the next start must look in the package.
  fs::rename(cached, shipped);

  EXPECT_EQ(read(t - 7200, t).size(), 1u);  // copied
  // The shipped file stays in the package, so it is copied rather than moved.
  EXPECT_TRUE(fs::exists(shipped));
  store()->deleteObjectsFromTime(t - 7200, t);
  EXPECT_EQ(rows(), 0);
  dropStatistics();
  // After the restart the caches database already exists, emptied by the delete above, so the
  // starter is not copied again and the range is empty.
  EXPECT_EQ(read(t - 7200, t).size(), 0u);  // its own, not the starter again
}

// A block that throws is rolled back: the next block's transaction does not commit the thrown
// block's row with its own.
TEST_F(WBSDKDBObjectStoreTest, AThrowingBlockLeavesNothingForTheNextBlockToCommit) {
  auto manager = WBSDKDBManager::sharedManager();
  manager->writeDatabaseBlockInTransaction(
      [](WBSDKSQLDatabase& db) { db.executeUpdate("create table t (a)"); });
  manager->writeDatabaseBlockInTransaction([](WBSDKSQLDatabase& db) {
    db.executeUpdate("insert into t values (1)");
    // The insert of 1 ran before the throw, so only the rollback keeps it out of the next
    // transaction.
    throw std::runtime_error("block failed");
  });
  manager->writeDatabaseBlockInTransaction(
      [](WBSDKSQLDatabase& db) { db.executeUpdate("insert into t values (2)"); });
  manager->waitUntilIdle();
  auto reader = WBSDKSQLDatabase::databaseWithPath(manager->databasePath());
  ASSERT_TRUE(reader->open());
  EXPECT_EQ(reader->stringForQuery("select group_concat(a) from (select a from t order by a)"), "2");
  reader->close();
}

// A database that goes bad while in use is set aside at its next statement.
TEST_F(WBSDKDBObjectStoreTest, DatabaseCorruptedInUseIsSetAsideAndWorkGoesOn) {
  double t = base::now();
  store()->addObject(record(WBSDKStatisticsRecordTypeAppStart));
  ASSERT_EQ(read(t, t + 1).size(), 1u);
  const std::string path = WBSDKDBManager::sharedManager()->databasePath();
  // The overwrite runs inside a write block so it happens on the database queue, after the work
  // queued before it.
  WBSDKDBManager::sharedManager()->writeDatabaseBlockInTransaction([&](WBSDKSQLDatabase&) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(0);
    file << std::string(100, 'z');
  });
  base::LogCapture log;
  clock_.advance(1);
  store()->addObject(record(WBSDKStatisticsRecordTypeAppEnd));
  read(t, t + 2);  // meets the damage
  clock_.advance(1);
  store()->addObject(record(WBSDKStatisticsRecordTypeAppStart));
  // Only the record added after the damage was found survives, in the fresh database.
  EXPECT_EQ(read(t, t + 3).size(), 1u);
  EXPECT_TRUE(log.contains("is set aside as"));
}

// A statistics block whose transaction SQLite ends under it (the file at its size limit) stores
// nothing: its later statements would each have committed on their own.
TEST_F(WBSDKDBObjectStoreTest, ABlockWhoseTransactionEndsUnderItStoresNothing) {
  auto manager = WBSDKDBManager::sharedManager();
  manager->writeDatabaseBlockInTransaction(
      [](WBSDKSQLDatabase& db) { db.executeUpdate("create table t (a)"); });
  bool filled = false;
  manager->writeDatabaseBlockInTransaction([&](WBSDKSQLDatabase& db) {
    const int pages = db.intForQuery("pragma page_count");
    // The file may grow by only four more pages, so a few 3000-byte rows fill it.
    db.intForQuery(base::format("pragma max_page_count = %d", pages + 4));
    db.executeUpdate("insert into t values ('before')");
    for (int i = 0; i < 100 && !filled; ++i)
      filled = !db.executeUpdate("insert into t values (?)", std::string(3000, 'x'));
    // Once SQLite has ended the transaction, later statements must fail instead of each committing
    // on its own.
    EXPECT_FALSE(db.executeUpdate("insert into t values ('after')"));
  });
  manager->waitUntilIdle();
  EXPECT_TRUE(filled);
  auto reader = WBSDKSQLDatabase::databaseWithPath(manager->databasePath());
  ASSERT_TRUE(reader->open());
  // Even the 'before' row, written while the transaction was open, is gone.
  EXPECT_EQ(reader->intForQuery("select count(*) from t"), 0);
  reader->close();
}

}  // namespace
