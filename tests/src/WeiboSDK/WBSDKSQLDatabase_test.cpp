/*
 * Exercises the SQLite wrapper end to end on a fresh database file per test: how each value kind
 * is bound, argument-count checks, transactions and save points, busy retries between two
 * connections, error reporting, result-set getters and the statement cache. The fixture resets the
 * SDK's global state around every test and opens the database before the test body runs. Most
 * tests create a table, write through executeUpdate with trailing values or a named-parameter
 * dictionary, and read back with the single-value query helpers or a result set.
 */
#include "src/WeiboSDK/WBSDKSQLDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/base/log.h"
#include "src/WeiboSDK/WBSDKSQLResultSet.h"
#include "src/WeiboSDK/WBSDKSQLStatement.h"
#include "src/WeiboSDK/WeiboSDK.h"
#include "tests/support/temp_dir.h"

namespace {

class WBSDKSQLDatabaseTest : public testing::Test {
 protected:
  // Debug mode is switched on after the reset, so each test starts from the same SDK state with it
  // enabled.
  void SetUp() override {
    WeiboSDK::resetForTesting();
    WeiboSDK::enableDebugMode(true);
    // dir_ is declared before db_, so the temporary directory is created before the database file
    // and outlives the connection when the fixture is destroyed.
    db_ = WBSDKSQLDatabase::databaseWithPath(dir_ / "t.db");
    ASSERT_TRUE(db_->open());
  }
  void TearDown() override {
    db_->close();
    WeiboSDK::resetForTesting();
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
  // Each case pairs a bound value with the storage class SQLite reports for it and the text it
  // reads back as; an absent value and an explicit null both store NULL.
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
  // The table is emptied before each case, so the single-value queries below always read the one
  // row just inserted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.description());
    ASSERT_TRUE(db_->executeUpdate("delete from t"));
    ASSERT_TRUE(db_->executeUpdate("insert into t (v) values (?)", c.value));
    EXPECT_EQ(db_->stringForQuery("select typeof(v) from t"), c.type);
    // A NULL column comes back as an empty optional, which value_or turns into the empty text the
    // null cases expect.
    EXPECT_EQ(db_->stringForQuery("select v from t").value_or(""), c.text);
  }
  // A blob comes back whole, NUL included; a date as the same instant.
  ASSERT_TRUE(db_->executeUpdate("delete from t"));
  // The three-character constructor keeps the embedded NUL; built from a plain literal, the data
  // would stop at "a".
  ASSERT_TRUE(db_->executeUpdate("insert into t (v) values (?)", base::Data(std::string("a\0b", 3))));
  EXPECT_EQ(db_->dataForQuery("select v from t"), base::Data(std::string("a\0b", 3)));
  ASSERT_TRUE(db_->executeUpdate("update t set v = ?", base::Value::date(1704067200.123456)));
  // Dates are stored as real seconds, so the fractional part comes back as exactly the same
  // double.
  EXPECT_EQ(db_->dateForQuery("select v from t"), 1704067200.123456);
}

TEST_F(WBSDKSQLDatabaseTest, QueryValuesAreCopiedSoTheyMayGoBeforeTheRowsAreRead) {
  ASSERT_TRUE(db_->executeUpdate("create table t (name text, blob blob)"));
  std::string longName(200, 'n');
  // The 200-character name and 100-byte blob give a size where a bound pointer into freed storage
  // would no longer match.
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
  // Both too few and too many positional values are refused before anything is written.
  EXPECT_FALSE(db_->executeUpdate("insert into t values (?, ?)", 3));
  EXPECT_FALSE(db_->executeUpdate("insert into t values (?, ?)", 3, 4, 5));
  // A dictionary with a key that no named parameter uses ("c") is refused in the same way.
  EXPECT_FALSE(db_->executeUpdateWithParameterDictionary(
      "insert into t values (:a, :b)", *base::Dictionary::create({{"a", 5}, {"b", 6}, {"c", 7}})));
  EXPECT_FALSE(db_->executeQuery("select * from t where a = ?"));
  EXPECT_TRUE(log.contains("Error: the bind count is not correct for the # of variables"));
  // Only the first insert succeeded, so none of the refused calls wrote a partial row.
  EXPECT_EQ(db_->intForQuery("select count(*) from t"), 1);
  // Named parameters bind by name, so giving "b" before "a" still puts 5 in a and 6 in b.
  EXPECT_TRUE(db_->executeUpdateWithParameterDictionary("insert into t values (:a, :b)",
                                                        *base::Dictionary::create({{"b", 6}, {"a", 5}})));
  EXPECT_EQ(db_->intForQuery("select b from t where a = 5"), 6);
}

TEST_F(WBSDKSQLDatabaseTest, TransactionsAndSavePointsCommitOrLeaveNothing) {
  ASSERT_TRUE(db_->executeUpdate("create table t (a)"));
  ASSERT_TRUE(db_->beginTransaction());
  EXPECT_TRUE(db_->inTransaction());
  ASSERT_TRUE(db_->executeUpdate("insert into t values (1)"));
  ASSERT_TRUE(db_->rollback());
  EXPECT_FALSE(db_->inTransaction());
  // The rolled-back insert leaves the table empty.
  EXPECT_EQ(db_->intForQuery("select count(*) from t"), 0);

  ASSERT_TRUE(db_->beginDeferredTransaction());
  ASSERT_TRUE(db_->executeUpdate("insert into t values (2)"));
  ASSERT_TRUE(db_->commit());
  EXPECT_FALSE(db_->inTransaction());

  // A null result from inSavePoint means no error; setting rollback to true undoes only the work
  // done inside this save point.
  EXPECT_EQ(db_->inSavePoint([&](bool& rollback) {
    db_->executeUpdate("insert into t values (3)");
    rollback = true;
  }),
            nullptr);
  EXPECT_EQ(db_->inSavePoint([&](bool&) { db_->executeUpdate("insert into t values (4)"); }), nullptr);
  // Only 2 and 4 survive. Their group_concat is the text "2,4", which SQLite reads as an integer
  // from its leading digits, giving 2.
  EXPECT_EQ(db_->intForQuery("select group_concat(a) from (select a from t order by a)"), 2);
  EXPECT_EQ(db_->stringForQuery("select group_concat(a) from (select a from t order by a)"), "2,4");
}

TEST_F(WBSDKSQLDatabaseTest, BusyDatabaseIsRetriedUpToTheLimitThenAnswersNo) {
  ASSERT_TRUE(db_->executeUpdate("create table t (a)"));
  auto other = WBSDKSQLDatabase::databaseWithPath(dir_ / "t.db");
  ASSERT_TRUE(other->open());
  ASSERT_TRUE(db_->beginTransaction());  // exclusive: the other connection is kept out

  // A short retry limit makes the refused write fail quickly instead of waiting a long time.
  other->busyRetryTimeout = 5;
  base::LogCapture log;
  EXPECT_FALSE(other->executeUpdate("insert into t values (1)"));
  EXPECT_TRUE(log.contains("Database busy"));

  // Once the exclusive transaction ends, the same insert from the other connection succeeds, and
  // the first connection sees its row.
  ASSERT_TRUE(db_->commit());
  EXPECT_TRUE(other->executeUpdate("insert into t values (1)"));
  EXPECT_EQ(db_->intForQuery("select count(*) from t"), 1);
}

TEST_F(WBSDKSQLDatabaseTest, FailuresAnswerNoAndKeepSQLitesError) {
  ASSERT_TRUE(db_->executeUpdate("create table t (u text unique)"));
  ASSERT_TRUE(db_->executeUpdate("insert into t values (?)", "x"));
  // The second "x" breaks the unique constraint, and the failure keeps SQLite's own result code.
  EXPECT_FALSE(db_->executeUpdate("insert into t values (?)", "x"));
  EXPECT_EQ(db_->lastErrorCode(), SQLITE_CONSTRAINT);
  EXPECT_TRUE(db_->hadError());

  base::ErrorPtr error;
  // The error out-parameter carries SQLite's code and message under the wrapper's error domain.
  EXPECT_FALSE(db_->executeUpdateError("insert into nowhere values (1)", &error, nullptr, nullptr));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kWBSDKSQLDatabaseErrorDomain);
  EXPECT_EQ(error->code(), SQLITE_ERROR);
  EXPECT_EQ(error->localizedDescription(), "no such table: nowhere");
  EXPECT_FALSE(db_->executeQuery("select * from nowhere"));

  // After close, every call must fail and log that the database is closed instead of touching
  // SQLite.
  db_->close();
  base::LogCapture log;
  EXPECT_FALSE(db_->executeUpdate("create table u (a)"));
  EXPECT_TRUE(log.contains("is not open."));
}

TEST_F(WBSDKSQLDatabaseTest, ResultSetGettersByNameAndIndex) {
  ASSERT_TRUE(db_->executeUpdate("create table t (Name text, n integer, d real, b blob)"));
  // An empty string is bound as text, not NULL, which the first-row check relies on.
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
    // A missing column gives the getter's zero value (0 or an empty optional) and logs a warning
    // rather than failing the test.
    EXPECT_EQ(rs->intForColumn("missing"), 0);
    EXPECT_EQ(rs->stringForColumn("missing"), std::nullopt);
    EXPECT_TRUE(log.contains("Warning: I could not find the column named 'missing'."));
  }
  // An update between two steps of an open result set of the same connection is not refused.
  EXPECT_TRUE(db_->executeUpdate("create table u (a)"));
  ASSERT_TRUE(rs->next());
  // The second row's name was bound from an absent value, so it reads back as NULL.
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
  // Closing the connection with a set still open succeeds and finalizes the set, so its next step
  // answers no.
  EXPECT_TRUE(db_->close());  // closes the open set first
  EXPECT_FALSE(open->next());
}

TEST_F(WBSDKSQLDatabaseTest, CachedStatementsAreReusedPerText) {
  ASSERT_TRUE(db_->executeUpdate("create table t (a)"));
  db_->setShouldCacheStatements(true);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(db_->executeUpdate("insert into t values (?)", i));
  auto statement = db_->cachedStatementForQuery("insert into t values (?)");
  ASSERT_TRUE(statement);
  // The three inserts share one cached statement keyed by its SQL text, so its use count is 3.
  EXPECT_EQ(statement->useCount(), 3);
  for (int i = 0; i < 2; ++i) {
    auto rs = db_->executeQuery("select sum(a) from t where a >= ?", 1);
    ASSERT_TRUE(rs && rs->next());
    // Rows are 0, 1 and 2, so the sum of those at least 1 is 1 + 2 = 3 on both passes.
    EXPECT_EQ(rs->intForColumnIndex(0), 3);
    rs->close();
  }
  // Table and column lookups ignore case: "T" and "A" match the table t and its column a.
  EXPECT_TRUE(db_->tableExists("T"));
  EXPECT_TRUE(db_->columnExists("t", "A"));
  EXPECT_FALSE(db_->columnExists("t", "b"));
  db_->setShouldCacheStatements(false);
  // Turning caching off drops the statements already cached, so the same text no longer finds one.
  EXPECT_FALSE(db_->cachedStatementForQuery("insert into t values (?)"));
}

}  // namespace
