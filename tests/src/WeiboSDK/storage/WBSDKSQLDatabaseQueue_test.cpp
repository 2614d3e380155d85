#include "src/WeiboSDK/storage/WBSDKSQLDatabaseQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/base/exception.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/shared_instance.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/storage/WBSDKSQLDatabasePool.h"
#include "src/WeiboSDK/storage/WBSDKSQLResultSet.h"
#include "tests/src/WeiboSDK/storage/full_disk.h"
#include "tests/support/temp_dir.h"

namespace {

using Keep = std::shared_ptr<void>;

class WBSDKSQLSharingTest : public testing::Test {
 protected:
  void SetUp() override { base::resetSharedInstances(base::SharedScope::kApp); }
  void TearDown() override { base::resetSharedInstances(base::SharedScope::kApp); }

  std::string path() const { return dir_ / "shared.db"; }
  // A file of its own with the table t (a).
  std::string freshFile(const std::string& name) {
    const std::string file = dir_ / (name + ".db");
    auto setup = WBSDKSQLDatabase::databaseWithPath(file);
    EXPECT_TRUE(setup->open());
    EXPECT_TRUE(setup->executeUpdate("create table t (a)"));
    setup->close();
    return file;
  }
  // What another connection reads back (nothing when a transaction left open keeps it out).
  std::optional<std::string> storedRows(const std::string& file) {
    auto reader = WBSDKSQLDatabase::databaseWithPath(file);
    EXPECT_TRUE(reader->open());
    reader->busyRetryTimeout = 100;
    auto rows = reader->stringForQuery("select group_concat(a) from (select a from t order by a)");
    reader->close();
    return rows;
  }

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

// A nested call whose block throws ends with the exception, and the thread counts as inside the
// queue exactly as often as before: a count left raised would later run a call from this worker
// thread, outside the queue, inline.
TEST_F(WBSDKSQLSharingTest, AThrowingBlockLeavesTheQueuesNestingCountExact) {
  auto queue = WBSDKSQLDatabaseQueue::databaseQueueWithPath(path());
  ASSERT_TRUE(queue);
  long inside = -1;
  queue->inDatabase([&](WBSDKSQLDatabase*) {
    EXPECT_THROW(queue->inDatabase([](WBSDKSQLDatabase*) { throw std::runtime_error("nested"); }),
                 std::runtime_error);
    inside = queue->nestingCountForTesting();
  });
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(queue->nestingCountForTesting(), 0);
}

// A block that throws ends the call with its exception, and what it wrote is rolled back: the next
// write through the same queue or pool stores only its own row.
TEST_F(WBSDKSQLSharingTest, AThrowingBlockIsRolledBackAndEndsTheCallWithItsException) {
  auto writeThenThrow = [](WBSDKSQLDatabase* db, bool&) {
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->executeUpdate("insert into t values (1)"));
    throw std::runtime_error("block failed");
  };
  auto writeTwo = [](WBSDKSQLDatabase* db, bool&) {
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->executeUpdate("insert into t values (2)"));
  };
  auto queueOf = [](const std::string& file) { return WBSDKSQLDatabaseQueue::databaseQueueWithPath(file); };
  auto poolOf = [](const std::string& file) {
    auto pool = WBSDKSQLDatabasePool::databasePoolWithPath(file);
    pool->setMaximumNumberOfDatabasesToCreate(1);  // a connection not given back shows
    return pool;
  };
  struct Case {
    const char* name;
    std::function<Keep(const std::string& file)> throwThenWrite;
  } cases[] = {
      {"database save point",
       [&](const std::string& file) -> Keep {
         auto db = WBSDKSQLDatabase::databaseWithPath(file);
         EXPECT_TRUE(db->open());
         EXPECT_THROW(db->inSavePoint([&](bool& rollback) { writeThenThrow(db.get(), rollback); }),
                      std::runtime_error);
         EXPECT_FALSE(db->inTransaction());
         EXPECT_EQ(db->inSavePoint([&](bool& rollback) { writeTwo(db.get(), rollback); }), nullptr);
         return db;
       }},
      {"queue transaction",
       [&](const std::string& file) -> Keep {
         auto queue = queueOf(file);
         EXPECT_THROW(queue->inTransaction(writeThenThrow), std::runtime_error);
         EXPECT_TRUE(queue->inTransaction(writeTwo));
         return queue;
       }},
      {"queue deferred transaction",
       [&](const std::string& file) -> Keep {
         auto queue = queueOf(file);
         EXPECT_THROW(queue->inDeferredTransaction(writeThenThrow), std::runtime_error);
         EXPECT_TRUE(queue->inDeferredTransaction(writeTwo));
         return queue;
       }},
      {"queue save point",
       [&](const std::string& file) -> Keep {
         auto queue = queueOf(file);
         EXPECT_THROW(queue->inSavePoint(writeThenThrow), std::runtime_error);
         EXPECT_EQ(queue->inSavePoint(writeTwo), nullptr);
         return queue;
       }},
      {"pool transaction",
       [&](const std::string& file) -> Keep {
         auto pool = poolOf(file);
         EXPECT_THROW(pool->inTransaction(writeThenThrow), std::runtime_error);
         EXPECT_EQ(pool->countOfCheckedOutDatabases(), 0u);
         pool->inTransaction(writeTwo);
         return pool;
       }},
      {"pool save point",
       [&](const std::string& file) -> Keep {
         auto pool = poolOf(file);
         EXPECT_THROW(pool->inSavePoint(writeThenThrow), std::runtime_error);
         EXPECT_EQ(pool->countOfCheckedOutDatabases(), 0u);
         EXPECT_EQ(pool->inSavePoint(writeTwo), nullptr);
         return pool;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = freshFile(c.name);
    Keep writer = c.throwThenWrite(file);
    EXPECT_EQ(storedRows(file), "2");
  }
}

// A block that throws outside any transaction still gives its connection back.
TEST_F(WBSDKSQLSharingTest, APoolBlockThatThrowsGivesItsConnectionBack) {
  auto pool = WBSDKSQLDatabasePool::databasePoolWithPath(path());
  pool->setMaximumNumberOfDatabasesToCreate(1);
  EXPECT_THROW(pool->inDatabase([](WBSDKSQLDatabase*) { throw std::runtime_error("block failed"); }),
               std::runtime_error);
  EXPECT_EQ(pool->countOfCheckedOutDatabases(), 0u);
  pool->inDatabase([](WBSDKSQLDatabase* db) { EXPECT_NE(db, nullptr); });
}

// A commit that fails for want of space: SQLite rolls the transaction back, and the connection then
// says that none is open; once space returns, the same connection writes again.
TEST_F(WBSDKSQLSharingTest, ACommitFailingOnAFullDiskLeavesNoTransactionOpen) {
  weibo_test::FullDisk disk;
  auto fillThenFail = [&](WBSDKSQLDatabase* db, bool&) {
    ASSERT_NE(db, nullptr);
    for (int i = 0; i < 20; ++i)
      EXPECT_TRUE(db->executeUpdate("insert into t values (?)", std::string(1000, 'x')));
    disk.setFull(true);  // the commit has to grow the file
  };
  auto writeOne = [](WBSDKSQLDatabase* db) {
    ASSERT_NE(db, nullptr);
    EXPECT_FALSE(db->inTransaction());
    EXPECT_TRUE(db->executeUpdate("insert into t values (1)"));
  };
  struct Case {
    const char* name;
    std::function<Keep(const std::string& file)> failThenWrite;
  } cases[] = {
      {"queue",
       [&](const std::string& file) -> Keep {
         auto queue = WBSDKSQLDatabaseQueue::databaseQueueWithPath(file);
         EXPECT_FALSE(queue->inTransaction(fillThenFail));
         disk.setFull(false);
         queue->inDatabase(writeOne);
         return queue;
       }},
      {"pool",
       [&](const std::string& file) -> Keep {
         auto pool = WBSDKSQLDatabasePool::databasePoolWithPath(file);
         pool->setMaximumNumberOfDatabasesToCreate(1);
         pool->inTransaction(fillThenFail);
         disk.setFull(false);
         pool->inDatabase(writeOne);
         return pool;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = freshFile(c.name);
    Keep writer = c.failThenWrite(file);
    EXPECT_EQ(storedRows(file), "1");
  }
}

// A commit (or the release of an outermost save point) refused while another connection still reads
// the file leaves SQLite's transaction open; the call rolls it back, so the next transaction does not
// carry the refused rows with its own.
TEST_F(WBSDKSQLSharingTest, ACommitRefusedWhileAnotherConnectionReadsIsRolledBack) {
  auto writeOne = [](WBSDKSQLDatabase* db, bool&) {
    ASSERT_NE(db, nullptr);
    db->busyRetryTimeout = 3;
    EXPECT_TRUE(db->executeUpdate("insert into t values (1)"));
  };
  auto writeTwo = [](WBSDKSQLDatabase* db, bool&) {
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->executeUpdate("insert into t values (2)"));
  };
  struct Case {
    const char* name;
    // Writes 1 while the reader holds the file, then, once it let go, 2.
    std::function<Keep(const std::string& file, const std::function<void()>& letGo)> refusedThenWrite;
  } cases[] = {
      {"queue",
       [&](const std::string& file, const std::function<void()>& letGo) -> Keep {
         auto queue = WBSDKSQLDatabaseQueue::databaseQueueWithPath(file);
         EXPECT_FALSE(queue->inDeferredTransaction(writeOne));
         letGo();
         EXPECT_TRUE(queue->inDeferredTransaction(writeTwo));
         return queue;
       }},
      {"pool",
       [&](const std::string& file, const std::function<void()>& letGo) -> Keep {
         auto pool = WBSDKSQLDatabasePool::databasePoolWithPath(file);
         pool->setMaximumNumberOfDatabasesToCreate(1);
         pool->inDeferredTransaction(writeOne);
         letGo();
         pool->inDeferredTransaction(writeTwo);
         return pool;
       }},
      // A save point outside a transaction begins one (deferred); releasing it commits.
      {"queue save point",
       [&](const std::string& file, const std::function<void()>& letGo) -> Keep {
         auto queue = WBSDKSQLDatabaseQueue::databaseQueueWithPath(file);
         EXPECT_NE(queue->inSavePoint(writeOne), nullptr);
         letGo();
         EXPECT_EQ(queue->inSavePoint(writeTwo), nullptr);
         return queue;
       }},
      {"pool save point",
       [&](const std::string& file, const std::function<void()>& letGo) -> Keep {
         auto pool = WBSDKSQLDatabasePool::databasePoolWithPath(file);
         pool->setMaximumNumberOfDatabasesToCreate(1);
         EXPECT_NE(pool->inSavePoint(writeOne), nullptr);
         letGo();
         EXPECT_EQ(pool->inSavePoint(writeTwo), nullptr);
         return pool;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = freshFile(c.name);
    auto reader = WBSDKSQLDatabase::databaseWithPath(file);
    ASSERT_TRUE(reader->open());
    ASSERT_TRUE(reader->executeUpdate("insert into t values (0)"));
    auto reading = reader->executeQuery("select a from t");
    ASSERT_TRUE(reading && reading->next());  // holds the file's shared lock
    Keep writer = c.refusedThenWrite(file, [&] { reading->close(); });
    reader->close();
    EXPECT_EQ(storedRows(file), "0,2");
  }
}

// A transaction begun inside another is a save point of the outer one: a nested block that rolls back
// undoes only its own rows, one that commits ends nothing, and the outer block's end decides for all.
TEST_F(WBSDKSQLSharingTest, ANestedTransactionNeverEndsTheOuterOne) {
  auto insert = [](WBSDKSQLDatabase* db, int a) {
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->executeUpdate(base::format("insert into t values (%d)", a)));
  };
  struct Case {
    const char* name;
    bool nestedRollsBack;
    bool outerThrows;
    const char* stored;
  } cases[] = {
      {"nested commits, outer throws", false, true, "0"},
      {"nested rolls back, outer commits", true, false, "0,1,3"},
      {"nested commits, outer commits", false, false, "0,1,2,3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = freshFile(c.name);
    auto queue = WBSDKSQLDatabaseQueue::databaseQueueWithPath(file);
    ASSERT_TRUE(queue);
    queue->inDatabase([&](WBSDKSQLDatabase* db) { insert(db, 0); });
    bool nestedAnswer = true;
    auto outer = [&](WBSDKSQLDatabase* db, bool&) {
      insert(db, 1);
      nestedAnswer = queue->inTransaction([&](WBSDKSQLDatabase* inner, bool& rollback) {
        insert(inner, 2);
        rollback = c.nestedRollsBack;
      });
      EXPECT_TRUE(db->inTransaction());  // the outer one is still open
      insert(db, 3);
      if (c.outerThrows) throw std::runtime_error("outer failed");
    };
    if (c.outerThrows) {
      EXPECT_THROW(queue->inTransaction(outer), std::runtime_error);
    } else {
      EXPECT_TRUE(queue->inTransaction(outer));
    }
    EXPECT_EQ(nestedAnswer, !c.nestedRollsBack);
    EXPECT_EQ(storedRows(file), c.stored);
  }
}

// A nested block that throws loses its own rows only: its save point is rolled back and released, and
// the blocks around it, which catch the exception, go on and commit.
TEST_F(WBSDKSQLSharingTest, ANestedBlockThatThrowsUndoesOnlyItsOwnRows) {
  const std::string file = freshFile("nested throws");
  auto queue = WBSDKSQLDatabaseQueue::databaseQueueWithPath(file);
  ASSERT_TRUE(queue);
  auto insert = [](WBSDKSQLDatabase* db, int a) {
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->executeUpdate(base::format("insert into t values (%d)", a)));
  };
  queue->inDatabase([&](WBSDKSQLDatabase* db) { insert(db, 0); });
  EXPECT_TRUE(queue->inTransaction([&](WBSDKSQLDatabase* db, bool&) {
    insert(db, 1);
    EXPECT_TRUE(queue->inTransaction([&](WBSDKSQLDatabase* middle, bool&) {
      insert(middle, 2);
      EXPECT_THROW(queue->inTransaction([&](WBSDKSQLDatabase* inner, bool&) {
        insert(inner, 4);
        throw std::runtime_error("inner failed");
      }),
                   std::runtime_error);
      EXPECT_THROW((void)queue->inSavePoint([&](WBSDKSQLDatabase* inner, bool&) {
        insert(inner, 5);
        throw std::runtime_error("save point failed");
      }),
                   std::runtime_error);
    }));
    EXPECT_TRUE(db->inTransaction());
    insert(db, 3);
  }));
  EXPECT_EQ(storedRows(file), "0,1,2,3");
  queue->inDatabase([](WBSDKSQLDatabase* db) { EXPECT_FALSE(db->inTransaction()); });
}

// A delegate that throws gives the connection's slot back and closes it: with a maximum of 1 the next
// call still gets a connection.
TEST_F(WBSDKSQLSharingTest, APoolDelegateThatThrowsLeaksNoSlot) {
  struct Throwing : WBSDKSQLDatabasePoolDelegate {
    std::optional<bool> shouldAddDatabaseToPool(WBSDKSQLDatabasePool&, WBSDKSQLDatabase& db) override {
      asked = db.shared_from_this();
      if (throws) throw std::runtime_error("delegate failed");
      return true;
    }
    bool throws = true;
    std::shared_ptr<WBSDKSQLDatabase> asked;
  };
  auto pool = WBSDKSQLDatabasePool::databasePoolWithPath(path());
  pool->setMaximumNumberOfDatabasesToCreate(1);
  auto delegate = std::make_shared<Throwing>();
  pool->setDelegate(delegate);
  EXPECT_THROW(pool->inDatabase([](WBSDKSQLDatabase*) { ADD_FAILURE() << "block ran"; }), std::runtime_error);
  EXPECT_EQ(pool->countOfOpenDatabases(), 0u);
  ASSERT_TRUE(delegate->asked);
  EXPECT_FALSE(delegate->asked->isOpen());
  delegate->throws = false;
  pool->inDatabase([](WBSDKSQLDatabase* db) { EXPECT_NE(db, nullptr); });
  EXPECT_EQ(pool->countOfCheckedInDatabases(), 1u);
}

// The pool asks its delegate without holding its lock: a delegate may ask the pool about itself. The
// connection asked about counts as checked out.
TEST_F(WBSDKSQLSharingTest, APoolDelegateMayCallThePool) {
  struct Counting : WBSDKSQLDatabasePoolDelegate {
    std::optional<bool> shouldAddDatabaseToPool(WBSDKSQLDatabasePool& pool, WBSDKSQLDatabase&) override {
      open = pool.countOfOpenDatabases();
      return true;
    }
    size_t open = 0;
  };
  auto pool = WBSDKSQLDatabasePool::databasePoolWithPath(path());
  auto delegate = std::make_shared<Counting>();
  pool->setDelegate(delegate);
  auto db = pool->db();
  ASSERT_TRUE(db);
  EXPECT_EQ(delegate->open, 1u);
  pool->pushDatabaseBackInPool(db);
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
