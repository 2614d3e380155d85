#include "src/WeiboSDK/storage/WBSDKSQLDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/dispatch.h"
#include "platform/base/log.h"
#include "platform/base/shared_instance.h"
#include "src/WeiboSDK/core/WeiboSDK.h"
#include "src/WeiboSDK/storage/WBSDKSQLResultSet.h"
#include "src/WeiboSDK/storage/WBSDKSQLStatement.h"
#include "tests/src/WeiboSDK/storage/full_disk.h"
#include "tests/support/temp_dir.h"

namespace {

class WBSDKSQLDatabaseTest : public testing::Test {
 protected:
  void SetUp() override {
    base::resetSharedInstances(base::SharedScope::kApp);
    WeiboSDK::enableDebugMode(true);
    db_ = WBSDKSQLDatabase::databaseWithPath(dir_ / "t.db");
    ASSERT_TRUE(db_->open());
  }
  void TearDown() override {
    db_->close();
    base::resetSharedInstances(base::SharedScope::kApp);
  }

  testsupport::TempDir dir_{"lw-wbsql"};
  std::shared_ptr<WBSDKSQLDatabase> db_;
};

TEST_F(WBSDKSQLDatabaseTest, BindsEachValueKindAsItsSQLiteType) {
  ASSERT_TRUE(db_->executeUpdate("create table t (v)"));
  struct Case {
    base::Value value;
    const char* type;
    std::string text;  // how SQLite prints it back
  };
  const Case cases[] = {
      {true, "integer", "1"},
      {false, "integer", "0"},
      {int32_t{-7}, "integer", "-7"},
      {int64_t{1} << 40, "integer", "1099511627776"},
      {uint64_t{18446744073709551615ull}, "integer", "-1"},  // the same 64 bits
      {1.5f, "real", "1.5"},
      {0.25, "real", "0.25"},
      {base::Value::date(1704067200.5), "real", "1704067200.5"},
      {"it's", "text", "it's"},
      {base::Value::null(), "null", ""},
      {base::Value(), "null", ""},
      {base::Value(base::Data(std::string("a\0b", 3))), "blob", std::string("a\0b", 3)},
      {base::Array::create({1, 2}), "text", base::Value(base::Array::create({1, 2})).description()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.description());
    ASSERT_TRUE(db_->executeUpdate("delete from t"));
    ASSERT_TRUE(db_->executeUpdate("insert into t (v) values (?)", c.value));
    EXPECT_EQ(db_->stringForQuery("select typeof(v) from t"), c.type);
    EXPECT_EQ(db_->stringForQuery("select v from t").value_or(""), c.text);
  }
  // A blob comes back whole, NUL included; a date as the same instant.
  ASSERT_TRUE(db_->executeUpdate("delete from t"));
  ASSERT_TRUE(db_->executeUpdate("insert into t (v) values (?)", base::Data(std::string("a\0b", 3))));
  EXPECT_EQ(db_->dataForQuery("select v from t"), base::Data(std::string("a\0b", 3)));
  ASSERT_TRUE(db_->executeUpdate("update t set v = ?", base::Value::date(1704067200.123456)));
  EXPECT_EQ(db_->dateForQuery("select v from t"), 1704067200.123456);
}

TEST_F(WBSDKSQLDatabaseTest, QueryValuesAreCopiedSoTheyMayGoBeforeTheRowsAreRead) {
  ASSERT_TRUE(db_->executeUpdate("create table t (name text, blob blob)"));
  std::string longName(200, 'n');
  ASSERT_TRUE(db_->executeUpdate("insert into t values (?, ?)", longName, base::Data(std::string(100, 'b'))));
  // The values live only for the executeQuery call; the rows are stepped after they are gone.
  auto rs = db_->executeQuery("select count(*) from t where name = ? and blob = ?", std::string(200, 'n'),
                              base::Data(std::string(100, 'b')));
  ASSERT_TRUE(rs);
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->intForColumnIndex(0), 1);
}

TEST_F(WBSDKSQLDatabaseTest, ArgumentCountMustMatchTheParameters) {
  ASSERT_TRUE(db_->executeUpdate("create table t (a, b)"));
  EXPECT_TRUE(db_->executeUpdate("insert into t values (?, ?)", 1, 2));
  base::LogCapture log;
  EXPECT_FALSE(db_->executeUpdate("insert into t values (?, ?)", 3));
  EXPECT_FALSE(db_->executeUpdate("insert into t values (?, ?)", 3, 4, 5));
  EXPECT_FALSE(db_->executeUpdateWithParameterDictionary(
      "insert into t values (:a, :b)", *base::Dictionary::create({{"a", 5}, {"b", 6}, {"c", 7}})));
  EXPECT_FALSE(db_->executeQuery("select * from t where a = ?"));
  EXPECT_TRUE(log.contains("Error: the bind count is not correct for the # of variables"));
  EXPECT_EQ(db_->intForQuery("select count(*) from t"), 1);
  EXPECT_TRUE(db_->executeUpdateWithParameterDictionary("insert into t values (:a, :b)",
                                                        *base::Dictionary::create({{"b", 6}, {"a", 5}})));
  EXPECT_EQ(db_->intForQuery("select b from t where a = 5"), 6);
}

// The format forms turn each conversion into a bound parameter read as the conversion says; the
// format's text never carries a value into the SQL.
TEST_F(WBSDKSQLDatabaseTest, FormatFormsBindEachConversion) {
  ASSERT_TRUE(db_->executeUpdate("create table t (k, v)"));
  struct Case {
    const char* format;
    base::Value argument;
    const char* stored;  // typeof(v) || ':' || v
  } cases[] = {
      {"%@", base::Value("x'); drop table t; --"), "text:x'); drop table t; --"},
      {"%c", base::Value(int{'A'}), "text:A"},
      {"%s", base::Value("s"), "text:s"},
      {"%d", base::Value(int64_t{1} << 33 | 5), "integer:5"},
      {"%i", base::Value(-7), "integer:-7"},
      {"%u", base::Value(-1), "integer:4294967295"},
      {"%hi", base::Value(70000), "integer:4464"},
      {"%hu", base::Value(-1), "integer:65535"},
      {"%lld", base::Value(int64_t{1} << 40), "integer:1099511627776"},
      {"%qu", base::Value(uint64_t{1} << 63), "integer:-9223372036854775808"},
      {"%f", base::Value(0.5), "real:0.5"},
      {"%g", base::Value(0.1), "real:0.100000001490116"},
      {"%ld", base::Value(-3), "integer:-3"},
  };
  int key = 0;
  for (const Case& c : cases) {
    ++key;
    const std::string format = std::string("insert into t values (%d, ") + c.format + ")";
    ASSERT_TRUE(db_->executeUpdateWithFormat(format, key, c.argument)) << c.format;
    auto rs =
        db_->executeQueryWithFormat("select typeof(v) || ':' || v from t where k = %d and '%%' = '%%'", key);
    ASSERT_TRUE(rs && rs->next()) << c.format;
    EXPECT_EQ(rs->stringForColumnIndex(0), c.stored) << c.format;
    rs->close();
  }
  EXPECT_EQ(db_->intForQuery("select count(*) from t"), key);
  std::vector<base::Value> values;
  EXPECT_EQ(WBSDKSQLDatabase::extractSQL("a %% %x %@", {base::Value(1)}, &values), "a % %x ?");
  base::LogCapture log;
  EXPECT_FALSE(db_->executeUpdateWithFormat("insert into t values (%d, %d)", 1));
  EXPECT_FALSE(db_->executeUpdateWithFormat("insert into t values (%d, 2)", 1, 2));
  EXPECT_FALSE(db_->executeQueryWithFormat("select %d", 1, 2));
  EXPECT_EQ(db_->intForQuery("select count(*) from t"), key);
}

// SQL functions, the first row as texts, the in-place getters and the row set on an object.
TEST_F(WBSDKSQLDatabaseTest, FunctionsRowDictionariesAndInPlaceGetters) {
  ASSERT_TRUE(
      db_->makeFunctionNamed("twice", 1, [](sqlite3_context* context, int argc, sqlite3_value** argv) {
        ASSERT_EQ(argc, 1);
        sqlite3_result_int64(context, 2 * sqlite3_value_int64(argv[0]));
      }));
  EXPECT_EQ(db_->intForQuery("select twice(?)", 21), 42);
  EXPECT_FALSE(db_->stringForQuery("select twice(1, 2)")) << "more arguments than the function takes";

  ASSERT_TRUE(db_->executeUpdate("create table t (Name, n, b, z)"));
  ASSERT_TRUE(db_->executeUpdate("insert into t values (?, ?, ?, ?)", "张三", 7,
                                 base::Data(std::string("\x00\x01", 2)), base::Value::null()));
  auto dict = db_->stringDictForQuery("select * from t where n = ?", 7);
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->count(), 3u) << "NULL left out";
  EXPECT_EQ(dict->valueForKey("name").str(), "张三");
  EXPECT_EQ(dict->valueForKey("n").str(), "7");
  EXPECT_FALSE(db_->stringDictForQuery("select * from t where n = ?", 8));

  auto rs = db_->executeQuery("select * from t");
  ASSERT_TRUE(rs && rs->next());
  EXPECT_STREQ(rs->UTF8StringForColumnName("NAME"), "张三");
  EXPECT_EQ(rs->UTF8StringForColumnIndex(3), nullptr);
  EXPECT_EQ(rs->UTF8StringForColumnIndex(-1), nullptr);
  EXPECT_EQ(rs->dataNoCopyForColumn("b"), std::string_view("\x00\x01", 2));
  EXPECT_EQ(rs->dataNoCopyForColumnIndex(3), std::nullopt);
  auto object = base::Dictionary::create();
  rs->kvcMagic(*object);
  EXPECT_EQ(object->count(), 1u) << "only text columns";
  EXPECT_EQ(object->valueForKey("Name").str(), "张三");
  rs->close();

  base::LogCapture log;
  db_->warnInUse();
  EXPECT_TRUE(log.contains("is currently in use."));
}

TEST_F(WBSDKSQLDatabaseTest, TransactionsAndSavePointsCommitOrLeaveNothing) {
  ASSERT_TRUE(db_->executeUpdate("create table t (a)"));
  ASSERT_TRUE(db_->beginTransaction());
  EXPECT_TRUE(db_->inTransaction());
  ASSERT_TRUE(db_->executeUpdate("insert into t values (1)"));
  ASSERT_TRUE(db_->rollback());
  EXPECT_FALSE(db_->inTransaction());
  EXPECT_EQ(db_->intForQuery("select count(*) from t"), 0);

  ASSERT_TRUE(db_->beginDeferredTransaction());
  ASSERT_TRUE(db_->executeUpdate("insert into t values (2)"));
  ASSERT_TRUE(db_->commit());
  EXPECT_FALSE(db_->inTransaction());

  EXPECT_EQ(db_->inSavePoint([&](bool& rollback) {
    db_->executeUpdate("insert into t values (3)");
    rollback = true;
  }),
            nullptr);
  EXPECT_EQ(db_->inSavePoint([&](bool&) { db_->executeUpdate("insert into t values (4)"); }), nullptr);
  EXPECT_EQ(db_->intForQuery("select group_concat(a) from (select a from t order by a)"), 2);
  EXPECT_EQ(db_->stringForQuery("select group_concat(a) from (select a from t order by a)"), "2,4");
}

// SQLite rolls back a transaction whose commit fails for want of space: the connection says that none
// is open, and writes again once space returns.
TEST_F(WBSDKSQLDatabaseTest, ACommitFailingOnAFullDiskLeavesNoTransactionOpen) {
  weibo_test::FullDisk disk;
  auto db = WBSDKSQLDatabase::databaseWithPath(dir_ / "full.db");
  ASSERT_TRUE(db->open());
  ASSERT_TRUE(db->executeUpdate("create table t (a)"));
  ASSERT_TRUE(db->beginTransaction());
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(db->executeUpdate("insert into t values (?)", std::string(1000, 'x')));
  disk.setFull(true);
  EXPECT_FALSE(db->commit());
  EXPECT_EQ(db->lastErrorCode(), SQLITE_FULL);
  EXPECT_FALSE(db->inTransaction());
  disk.setFull(false);
  EXPECT_TRUE(db->executeUpdate("insert into t values (1)"));
  EXPECT_EQ(db->intForQuery("select count(*) from t"), 1);
  db->close();
}

// A database at its size limit refuses a write with SQLITE_FULL, and SQLite then rolls the whole
// transaction back by itself: a block's statements after that would each commit on their own.
// They are refused instead, and the call fails with nothing of the block stored, read back on
// another connection.
TEST_F(WBSDKSQLDatabaseTest, ABlockWhoseTransactionEndsUnderItStoresNothing) {
  for (bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "nested" : "plain");
    const auto path = dir_ / (nested ? "nested.db" : "plain.db");
    auto db = WBSDKSQLDatabase::databaseWithPath(path);
    ASSERT_TRUE(db->open());
    ASSERT_TRUE(db->executeUpdate("create table t (a)"));
    ASSERT_EQ(db->intForQuery("pragma max_page_count = 8"), 8);
    // Rows of most of a page each, until the file cannot grow: the statement that ends the transaction.
    auto fill = [&] {
      for (int i = 0; i < 100; ++i)
        if (!db->executeUpdate("insert into t values (?)", std::string(3000, 'x'))) return true;
      return false;
    };
    bool filled = false;
    bool committed = db->runInTransaction(false, [&](bool&) {
      db->executeUpdate("insert into t values ('outer-before')");
      if (nested) {
        EXPECT_FALSE(db->runInTransaction(false, [&](bool&) { filled = fill(); }));
      } else {
        filled = fill();
      }
      EXPECT_FALSE(db->executeUpdate("insert into t values ('outer-after')"));
    });
    EXPECT_TRUE(filled);
    EXPECT_FALSE(committed);
    EXPECT_FALSE(db->inTransaction());
    db->close();
    auto reader = WBSDKSQLDatabase::databaseWithPath(path);
    ASSERT_TRUE(reader->open());
    EXPECT_EQ(reader->intForQuery("select count(*) from t"), 0);
    // The connection writes again outside a block.
    EXPECT_TRUE(reader->executeUpdate("insert into t values ('later')"));
    reader->close();
  }
}

TEST_F(WBSDKSQLDatabaseTest, BusyDatabaseIsRetriedUpToTheLimitThenAnswersNo) {
  ASSERT_TRUE(db_->executeUpdate("create table t (a)"));
  auto other = WBSDKSQLDatabase::databaseWithPath(dir_ / "t.db");
  ASSERT_TRUE(other->open());
  ASSERT_TRUE(db_->beginTransaction());  // exclusive: the other connection is kept out

  other->busyRetryTimeout = 5;
  base::LogCapture log;
  EXPECT_FALSE(other->executeUpdate("insert into t values (1)"));
  EXPECT_TRUE(log.contains("Database busy"));

  ASSERT_TRUE(db_->commit());
  EXPECT_TRUE(other->executeUpdate("insert into t values (1)"));
  EXPECT_EQ(db_->intForQuery("select count(*) from t"), 1);
}

TEST_F(WBSDKSQLDatabaseTest, FailuresAnswerNoAndKeepSQLitesError) {
  ASSERT_TRUE(db_->executeUpdate("create table t (u text unique)"));
  ASSERT_TRUE(db_->executeUpdate("insert into t values (?)", "x"));
  EXPECT_FALSE(db_->executeUpdate("insert into t values (?)", "x"));
  EXPECT_EQ(db_->lastErrorCode(), SQLITE_CONSTRAINT);
  EXPECT_TRUE(db_->hadError());

  base::ErrorPtr error;
  EXPECT_FALSE(db_->executeUpdateError("insert into nowhere values (1)", &error, nullptr, nullptr));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kWBSDKSQLDatabaseErrorDomain);
  EXPECT_EQ(error->code(), SQLITE_ERROR);
  EXPECT_EQ(error->localizedDescription(), "no such table: nowhere");
  EXPECT_FALSE(db_->executeQuery("select * from nowhere"));

  db_->close();
  base::LogCapture log;
  EXPECT_FALSE(db_->executeUpdate("create table u (a)"));
  EXPECT_TRUE(log.contains("is not open."));
}

// Names are looked up in any order and case, a twin name means its first column, and a date of 0
// is a date while NULL is none.
TEST_F(WBSDKSQLDatabaseTest, ResultSetNamesAndDatesRowAfterRow) {
  ASSERT_TRUE(db_->executeUpdate("create table t (Time date, Other date, k text)"));
  ASSERT_TRUE(db_->executeUpdate("insert into t values (?, ?, ?)", 0, base::Value::null(), "a"));
  ASSERT_TRUE(db_->executeUpdate("insert into t values (?, ?, ?)", 1.5, 0.0, "b"));
  auto rs = db_->executeQuery("select t.time, t.other, t.k, u.k from t, t as u where t.k = u.k order by t.k");
  ASSERT_TRUE(rs);
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->dateForColumn("other"), std::nullopt);
  EXPECT_EQ(rs->dateForColumn("TIME"), 0.0);
  EXPECT_EQ(rs->stringForColumn("k"), "a");
  EXPECT_EQ(rs->columnIndexForName("K"), 2);
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->stringForColumn("k"), "b");
  EXPECT_EQ(rs->dateForColumn("time"), 1.5);
  EXPECT_EQ(rs->dateForColumn("Other"), 0.0);
  EXPECT_EQ(rs->columnIndexForName("k"), 2);
  EXPECT_EQ(rs->columnIndexForName("time"), 0);
  EXPECT_EQ(rs->dateForColumnIndex(7), std::nullopt);
}

TEST_F(WBSDKSQLDatabaseTest, ResultSetGettersByNameAndIndex) {
  ASSERT_TRUE(db_->executeUpdate("create table t (Name text, n integer, d real, b blob)"));
  ASSERT_TRUE(db_->executeUpdate("insert into t values (?, ?, ?, ?)", "", 5, 2.5, base::Value::null()));
  ASSERT_TRUE(
      db_->executeUpdate("insert into t values (?, ?, ?, ?)", base::Value(), 6, 3.5, base::Data("z")));
  auto rs = db_->executeQuery("select * from t order by n");
  ASSERT_TRUE(rs);
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->stringForColumn("NAME"), "");  // found in any case; empty text is not NULL
  EXPECT_EQ(rs->intForColumn("n"), 5);
  EXPECT_EQ(rs->doubleForColumn("d"), 2.5);
  EXPECT_TRUE(rs->columnIsNull("b"));
  {
    base::LogCapture log;
    EXPECT_EQ(rs->intForColumn("missing"), 0);
    EXPECT_EQ(rs->stringForColumn("missing"), std::nullopt);
    EXPECT_TRUE(log.contains("Warning: I could not find the column named 'missing'."));
  }
  // An update between two steps of an open result set of the same connection is not refused.
  EXPECT_TRUE(db_->executeUpdate("create table u (a)"));
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->stringForColumn("name"), std::nullopt);
  EXPECT_EQ(rs->dataForColumn("b"), base::Data("z"));
  EXPECT_EQ(rs->objectForColumnName("n"), base::Value(6));
  auto row = rs->resultDict();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->valueForKey("name"), base::Value::null());
  EXPECT_FALSE(rs->next());

  auto open = db_->executeQuery("select * from t");
  ASSERT_TRUE(open && open->next());
  EXPECT_TRUE(db_->hasOpenResultSets());
  EXPECT_TRUE(db_->close());  // closes the open set first
  EXPECT_FALSE(open->next());
}

// Values are read only while a row is ready: before the first step the statement is asked (and
// answers no value), after the last the set is closed; the row's column count is that of the row.
TEST_F(WBSDKSQLDatabaseTest, ResultSetValuesOnlyWhileARowIsReady) {
  ASSERT_TRUE(db_->executeUpdate("create table t (a text, n integer)"));
  ASSERT_TRUE(db_->executeUpdate("insert into t values (?, ?)", "x", 7));
  auto rs = db_->executeQuery("select * from t");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->stringForColumnIndex(0), std::nullopt);
  EXPECT_EQ(rs->intForColumnIndex(1), 0);
  EXPECT_TRUE(rs->columnIndexIsNull(0));
  EXPECT_EQ(rs->columnNameForIndex(1), "n");
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->stringForColumnIndex(0), "x");
  EXPECT_EQ(rs->intForColumnIndex(1), 7);
  EXPECT_EQ(rs->intForColumnIndex(2), 0);
  EXPECT_NE(db_->lastErrorCode(), SQLITE_RANGE);
  EXPECT_FALSE(rs->next());
  EXPECT_EQ(rs->stringForColumnIndex(0), std::nullopt);
  EXPECT_EQ(rs->intForColumnIndex(1), 0);
  EXPECT_TRUE(rs->columnIndexIsNull(1));

  // A column added after the cached statement was made is there at its next run.
  ASSERT_TRUE(db_->executeUpdate("alter table t add column extra text default 'e'"));
  db_->setShouldCacheStatements(true);
  auto first = db_->executeQuery("select * from t where n = ?", 7);
  ASSERT_TRUE(first && first->next());
  first->close();
  ASSERT_TRUE(db_->executeUpdate("alter table t add column later integer default 9"));
  auto again = db_->executeQuery("select * from t where n = ?", 7);
  ASSERT_TRUE(again && again->next());
  EXPECT_EQ(again->stringForColumnIndex(2), "e");
  EXPECT_EQ(again->intForColumnIndex(3), 9);
}

// The connection's lock, held for a scope: another thread cannot take it until the scope ends, and
// the rows read meanwhile on the owning thread are the same.
TEST_F(WBSDKSQLDatabaseTest, ConnectionLockHoldsTheConnectionsLockForItsScope) {
  ASSERT_TRUE(db_->executeUpdate("create table t (a)"));
  ASSERT_TRUE(db_->executeUpdate("insert into t values ('one')"));
  sqlite3_mutex* mutex = sqlite3_db_mutex(db_->sqliteHandle());
  ASSERT_NE(mutex, nullptr);
  auto triedElsewhere = [&] {
    int rc = SQLITE_ERROR;
    std::thread([&] {
      rc = sqlite3_mutex_try(mutex);
      if (rc == SQLITE_OK) sqlite3_mutex_leave(mutex);
    }).join();
    return rc;
  };
  {
    WBSDKSQLDatabase::ConnectionLock lock(*db_);
    EXPECT_EQ(triedElsewhere(), SQLITE_BUSY);
    auto rs = db_->executeQuery("select a from t");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(0), "one");
    EXPECT_FALSE(rs->next());
  }
  EXPECT_EQ(triedElsewhere(), SQLITE_OK);
  db_->close();
  WBSDKSQLDatabase::ConnectionLock closed(*db_);  // nothing to hold
}

TEST_F(WBSDKSQLDatabaseTest, CachedStatementsAreReusedPerText) {
  ASSERT_TRUE(db_->executeUpdate("create table t (a)"));
  db_->setShouldCacheStatements(true);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(db_->executeUpdate("insert into t values (?)", i));
  auto statement = db_->cachedStatementForQuery("insert into t values (?)");
  ASSERT_TRUE(statement);
  EXPECT_EQ(statement->useCount(), 3);
  for (int i = 0; i < 2; ++i) {
    auto rs = db_->executeQuery("select sum(a) from t where a >= ?", 1);
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 3);
    rs->close();
  }
  EXPECT_TRUE(db_->tableExists("T"));
  EXPECT_TRUE(db_->columnExists("t", "A"));
  EXPECT_FALSE(db_->columnExists("t", "b"));
  db_->setShouldCacheStatements(false);
  EXPECT_FALSE(db_->cachedStatementForQuery("insert into t values (?)"));
}

// A cached statement is reused only when no open result set still steps it, and a close leaves no
// statement of the old connection behind.
TEST_F(WBSDKSQLDatabaseTest, CachedStatementsAreNeverResetUnderAnOpenSetNorKeptPastClose) {
  ASSERT_TRUE(db_->executeUpdate("create table t (a)"));
  db_->setShouldCacheStatements(true);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(db_->executeUpdate("insert into t values (?)", i));
  const char* query = "select a from t where a >= ? order by a";
  auto outer = db_->executeQuery(query, 0);
  ASSERT_TRUE(outer && outer->next());
  EXPECT_EQ(outer->intForColumnIndex(0), 0);
  for (int pass = 0; pass < 2; ++pass) {
    auto inner = db_->executeQuery(query, 1);
    ASSERT_TRUE(inner);
    std::string seen;
    while (inner->next()) seen += std::to_string(inner->intForColumnIndex(0));
    EXPECT_EQ(seen, "12") << pass;
    // An update of the same text as the open set's is not run on its statement either.
    EXPECT_FALSE(db_->executeUpdate(query, 0)) << "a query run as an update answers no";
    ASSERT_TRUE(outer->next()) << "the open set was reset under it";
    EXPECT_EQ(outer->intForColumnIndex(0), pass + 1);
  }
  outer->close();
  auto again = db_->executeQuery(query, 2);
  ASSERT_TRUE(again && again->next());
  EXPECT_EQ(again->intForColumnIndex(0), 2);
  again->close();
  EXPECT_EQ(db_->cachedStatementForQuery(query)->useCount(), 2) << "the free one was taken again";

  ASSERT_TRUE(db_->close());
  EXPECT_FALSE(db_->cachedStatementForQuery(query));
  EXPECT_FALSE(db_->cachedStatementForQuery("insert into t values (?)"));
  ASSERT_TRUE(db_->open());
  ASSERT_TRUE(db_->executeUpdate("insert into t values (?)", 3));
  EXPECT_EQ(db_->intForQuery("select count(*) from t"), 4);
}

// A connection belongs to the thread or queue that uses it first; another one's use stops a debug
// build, until the owner hands it over. Registered only where the checks exist.
#if LW_DCHECK_IS_ON()
TEST_F(WBSDKSQLDatabaseTest, AConnectionIsUsedByOneSequenceUntilItIsHandedOver) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(db_->executeUpdate("create table t (a)"));
  EXPECT_DEATH(std::thread([&] { db_->executeUpdate("insert into t values (1)"); }).join(),
               "WBSDKSQLDatabase::guard.*expected the thread the object is bound to");
  EXPECT_DEATH(std::thread([&] { db_->close(); }).join(), "WBSDKSQLDatabase::close.*expected the thread");

  db_->detachFromSequence();
  base::SerialQueue queue("wbsql.owner");
  bool inserted = false;
  queue.sync([&] { inserted = db_->executeUpdate("insert into t values (1)"); });
  EXPECT_TRUE(inserted);
  EXPECT_DEATH(db_->changes(), "WBSDKSQLDatabase::changes.*expected the serial queue");
  queue.sync([&] { db_->detachFromSequence(); });
  EXPECT_EQ(db_->intForQuery("select count(*) from t"), 1);
}
#endif

}  // namespace
