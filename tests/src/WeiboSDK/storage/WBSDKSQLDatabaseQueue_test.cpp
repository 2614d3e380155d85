#include "src/WeiboSDK/storage/WBSDKSQLDatabaseQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/base/exception.h"
#include "platform/base/log.h"
#include "platform/base/shared_instance.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/storage/WBSDKSQLDatabasePool.h"
#include "src/WeiboSDK/storage/WBSDKSQLResultSet.h"
#include "tests/support/temp_dir.h"

namespace {

class WBSDKSQLSharingTest : public testing::Test {
 protected:
  void SetUp() override { base::resetSharedInstances(base::SharedScope::kApp); }
  void TearDown() override { base::resetSharedInstances(base::SharedScope::kApp); }

  std::string path() const { return dir_ / "shared.db"; }

  testsupport::TempDir dir_{"lw-wbsqlq"};
};

TEST_F(WBSDKSQLSharingTest, QueueRunsANestedCallAtOnceOnTheSameThread) {
  auto queue = WBSDKSQLDatabaseQueue::databaseQueueWithPath(path());
  ASSERT_TRUE(queue);
  std::thread::id outer, inner;
  WBSDKSQLDatabase* outerDb = nullptr;
  WBSDKSQLDatabase* innerDb = nullptr;
  queue->inDatabase([&](WBSDKSQLDatabase* db) {
    outer = std::this_thread::get_id();
    outerDb = db;
    queue->inDatabase([&](WBSDKSQLDatabase* again) {
      inner = std::this_thread::get_id();
      innerDb = again;
    });
  });
  EXPECT_EQ(inner, outer);
  EXPECT_NE(outer, std::this_thread::get_id());
  EXPECT_EQ(innerDb, outerDb);
  ASSERT_NE(outerDb, nullptr);

  // Closed, the queue opens its connection again on the next use.
  queue->close();
  queue->inDatabase([&](WBSDKSQLDatabase* db) {
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->goodConnection());
  });
}

TEST_F(WBSDKSQLSharingTest, ThreadCounterNeverGoesBelowZero) {
  base::SerialQueue queue("q");
  using namespace WBSDKSQLDDispatchSync;
  wbsdkfmd_operationEndOfQueue(queue);
  wbsdkfmd_operationEndOfQueue(queue);
  EXPECT_EQ(wbsdkfmd_operationCountOfQueue(queue), 0);
  wbsdkfmd_operationAddOfQueue(queue);
  EXPECT_EQ(wbsdkfmd_operationCountOfQueue(queue), 1);
  base::SerialQueue other("q");  // same label, another queue: its own counter
  EXPECT_EQ(wbsdkfmd_operationCountOfQueue(other), 0);
  wbsdkfmd_operationEndOfQueue(queue);
  wbsdkfmd_operationEndOfQueue(queue);
  EXPECT_EQ(wbsdkfmd_operationCountOfQueue(queue), 0);
}

TEST_F(WBSDKSQLSharingTest, TransactionAnswersNoAndLeavesNothingWhenTheBlockRollsBack) {
  auto queue = WBSDKSQLDatabaseQueue::databaseQueueWithPath(path());
  ASSERT_TRUE(queue);
  queue->inDatabase([](WBSDKSQLDatabase* db) { db->executeUpdate("create table t (a)"); });
  EXPECT_FALSE(queue->inTransaction([](WBSDKSQLDatabase* db, bool& rollback) {
    db->executeUpdate("insert into t values (1)");
    rollback = true;
  }));
  EXPECT_TRUE(queue->inDeferredTransaction(
      [](WBSDKSQLDatabase* db, bool&) { db->executeUpdate("insert into t values (2)"); }));
  EXPECT_EQ(queue->inSavePoint([](WBSDKSQLDatabase* db, bool& rollback) {
    db->executeUpdate("insert into t values (3)");
    rollback = true;
  }),
            nullptr);
  queue->inDatabase(
      [](WBSDKSQLDatabase* db) { EXPECT_EQ(db->stringForQuery("select group_concat(a) from t"), "2"); });
}

// A save point rolled back is released too: the connection is left with no transaction open, so what
// it writes next is stored, and another connection sees it.
TEST_F(WBSDKSQLSharingTest, ASavePointRolledBackLeavesNoTransactionOpen) {
  using Keep = std::shared_ptr<void>;
  auto rolledBack = [](WBSDKSQLDatabase* db, bool& rollback) {
    db->executeUpdate("insert into t values (1)");
    rollback = true;
  };
  struct Case {
    const char* name;
    std::function<Keep(const std::string& path)> rollBackThenWrite;  // keeps its connection open
  } cases[] = {
      {"database",
       [&](const std::string& path) -> Keep {
         auto db = WBSDKSQLDatabase::databaseWithPath(path);
         EXPECT_TRUE(db->open());
         EXPECT_EQ(db->inSavePoint([&](bool& rollback) { rolledBack(db.get(), rollback); }), nullptr);
         EXPECT_TRUE(db->executeUpdate("insert into t values (2)"));
         return db;
       }},
      {"queue",
       [&](const std::string& path) -> Keep {
         auto queue = WBSDKSQLDatabaseQueue::databaseQueueWithPath(path);
         EXPECT_EQ(queue->inSavePoint(rolledBack), nullptr);
         queue->inDatabase(
             [](WBSDKSQLDatabase* db) { EXPECT_TRUE(db->executeUpdate("insert into t values (2)")); });
         return queue;
       }},
      {"pool",
       [&](const std::string& path) -> Keep {
         auto pool = WBSDKSQLDatabasePool::databasePoolWithPath(path);
         pool->setMaximumNumberOfDatabasesToCreate(1);
         EXPECT_EQ(pool->inSavePoint(rolledBack), nullptr);
         pool->inDatabase(
             [](WBSDKSQLDatabase* db) { EXPECT_TRUE(db->executeUpdate("insert into t values (2)")); });
         return pool;
       }},
  };
  for (const Case& c : cases) {
    const std::string file = dir_ / (std::string(c.name) + ".db");
    auto setup = WBSDKSQLDatabase::databaseWithPath(file);
    ASSERT_TRUE(setup->open());
    ASSERT_TRUE(setup->executeUpdate("create table t (a)"));
    setup->close();
    Keep writer = c.rollBackThenWrite(file);
    auto reader = WBSDKSQLDatabase::databaseWithPath(file);
    ASSERT_TRUE(reader->open());
    EXPECT_EQ(reader->stringForQuery("select group_concat(a) from t"), "2") << c.name;
    reader->close();
  }
}

TEST_F(WBSDKSQLSharingTest, PoolKeepsToItsMaximumAndRefusesADoubleGiveBack) {
  auto pool = WBSDKSQLDatabasePool::databasePoolWithPath(path());
  pool->setMaximumNumberOfDatabasesToCreate(1);
  WeiboSDK::enableDebugMode(true);
  auto first = pool->db();
  ASSERT_TRUE(first);
  {
    base::LogCapture log;
    EXPECT_FALSE(pool->db());
    EXPECT_TRUE(log.contains("Maximum number of databases (1) has already been reached!"));
  }
  EXPECT_EQ(pool->countOfCheckedOutDatabases(), 1u);
  pool->pushDatabaseBackInPool(first);
  EXPECT_EQ(pool->countOfCheckedInDatabases(), 1u);
  EXPECT_EQ(pool->countOfOpenDatabases(), 1u);
  try {
    pool->pushDatabaseBackInPool(first);
    ADD_FAILURE() << "no exception";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.name(), "Database already in pool");
  }
  EXPECT_EQ(pool->db(), first);  // the idle one is handed out again
  pool->pushDatabaseBackInPool(first);

  struct Refuse : WBSDKSQLDatabasePoolDelegate {
    std::optional<bool> shouldAddDatabaseToPool(WBSDKSQLDatabasePool&, WBSDKSQLDatabase&) override {
      return false;
    }
  };
  auto refuse = std::make_shared<Refuse>();
  pool->releaseAllDatabases();
  pool->setDelegate(refuse);
  EXPECT_FALSE(pool->db());
  EXPECT_EQ(pool->countOfOpenDatabases(), 0u);
}

// Two readers and a writer at once: through one queue, and through a pool of connections that meet
// in SQLite's file locks (the busy retry lets each wait its turn).
TEST_F(WBSDKSQLSharingTest, TwoReadersAndAWriterOnThreads) {
  constexpr int kRows = 100;
  auto queue = WBSDKSQLDatabaseQueue::databaseQueueWithPath(path());
  ASSERT_TRUE(queue);
  queue->inDatabase([](WBSDKSQLDatabase* db) { ASSERT_TRUE(db->executeUpdate("create table t (a)")); });
  auto pool = WBSDKSQLDatabasePool::databasePoolWithPath(path());

  auto writeAll = [&](auto&& inTransaction) {
    for (int i = 0; i < kRows; ++i)
      inTransaction([i](WBSDKSQLDatabase* db, bool&) {
        ASSERT_TRUE(db->executeUpdate("insert into t values (?)", i));
      });
  };
  auto readUntilAll = [&](auto&& inDatabase, int target) {
    int last = 0;
    while (last < target) {
      int seen = -1;
      inDatabase([&](WBSDKSQLDatabase* db) {
        auto rs = db->executeQuery("select count(*) from t");
        if (rs && rs->next()) seen = rs->intForColumnIndex(0);
        if (rs) rs->close();
      });
      ASSERT_GE(seen, last);  // rows only ever grow
      last = seen;
    }
  };

  {
    std::thread writer([&] { writeAll([&](auto block) { queue->inTransaction(block); }); });
    std::thread r1([&] { readUntilAll([&](auto block) { queue->inDatabase(block); }, kRows); });
    std::thread r2([&] { readUntilAll([&](auto block) { queue->inDatabase(block); }, kRows); });
    writer.join();
    r1.join();
    r2.join();
  }
  {
    std::thread writer([&] { writeAll([&](auto block) { pool->inTransaction(block); }); });
    std::thread r1([&] { readUntilAll([&](auto block) { pool->inDatabase(block); }, 2 * kRows); });
    std::thread r2([&] { readUntilAll([&](auto block) { pool->inDatabase(block); }, 2 * kRows); });
    writer.join();
    r1.join();
    r2.join();
  }
  EXPECT_LE(pool->countOfOpenDatabases(), 3u);
  EXPECT_EQ(pool->countOfCheckedOutDatabases(), 0u);
}

}  // namespace
