/*
 * Checks the SQLite statement wrapper against a real database. Text bound as a parameter stays
 * data, including quotes, SQL fragments and embedded NULs. Reset clears every binding. Each
 * failure carries SQLite's own code and message. A statement is finalized exactly once, by whoever
 * owns it. Each test opens a fresh file in a temporary directory with table t, whose name column
 * is UNIQUE.
 */
#include "platform/base/sqlite_statement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace base::sqlite {
namespace {

class SQLiteStatement : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open(dir_ / "test.db");
    ASSERT_TRUE(opened) << opened.errorDescription();
    db_ = opened.releaseValue();
    ASSERT_TRUE(db_.exec("create table t(id INTEGER PRIMARY KEY, name TEXT UNIQUE, n INTEGER)"));
  }

  // dir_ is declared before db_, so db_ is destroyed first and the connection closes before the
  // directory is removed.
  testsupport::TempDir dir_;
  Database db_;
};

TEST_F(SQLiteStatement, BoundTextStaysDataAndComesBackWhole) {
  auto insert = db_.prepare("insert into t(name, n) values(?, ?)");
  ASSERT_TRUE(insert) << insert.errorDescription();
  // Each string would break a query built by joining text; the NUL case is four bytes long, and
  // the empty string must stay distinct from NULL.
  const std::string hostile[] = {
      "O'Brien", "x'); drop table t; --", std::string("a\0b\0", 4), "\"quoted\" \\ %s ? ?1 :n", "",
  };
  int64_t n = 0;
  for (const auto& text : hostile) {
    ASSERT_TRUE(insert->bind(1, text));
    ASSERT_TRUE(insert->bind(2, ++n));
    auto done = insert->step();
    ASSERT_TRUE(done) << done.errorDescription();
    EXPECT_EQ(*done, StepResult::Done);
    insert->reset();
  }
  // changes() counts only the last insert, which is one row; the rowids run 1 to 5 just as n does,
  // so the last rowid equals n = 5.
  EXPECT_EQ(db_.changes(), 1);
  EXPECT_EQ(db_.lastInsertRowId(), n);

  auto select = db_.prepare("select name, n from t where name = ?");
  ASSERT_TRUE(select);
  for (const auto& text : hostile) {
    ASSERT_TRUE(select->bind(1, text));
    auto row = select->step();
    ASSERT_TRUE(row && *row == StepResult::Row) << text;
    // Because name is UNIQUE, each lookup finds exactly one row, and it comes back byte for byte.
    EXPECT_EQ(select->columnText(0), text);
    auto end = select->step();
    EXPECT_TRUE(end && *end == StepResult::Done) << "one row per name";
    select->reset();
  }
  auto count = db_.prepare("select count(*) from t");
  ASSERT_TRUE(count && count->step());
  // A count of five shows the drop-table text never ran as SQL.
  EXPECT_EQ(count->columnInt64(0), std::size(hostile)) << "the table is still there, with every row";
}

TEST_F(SQLiteStatement, NullsAndResetUnbindEverything) {
  auto insert = db_.prepare("insert into t(name, n) values(?, ?)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind(1, "first"));
  ASSERT_TRUE(insert->bind(2, int64_t{7}));
  ASSERT_TRUE(insert->step());
  // The wrapper's reset also clears bindings, so the second insert gets NULL for n instead of the
  // 7 bound before.
  insert->reset();
  ASSERT_TRUE(insert->bind(1, nullptr));
  ASSERT_TRUE(insert->step());  // n unbound after reset: NULL, not 7

  auto select = db_.prepare("select name, n from t order by id");
  ASSERT_TRUE(select);
  ASSERT_EQ(select->columnCount(), 2);
  ASSERT_EQ(*select->step(), StepResult::Row);
  EXPECT_EQ(select->columnText(0), "first");
  EXPECT_EQ(select->columnInt64(1), 7);
  ASSERT_EQ(*select->step(), StepResult::Row);
  EXPECT_TRUE(select->columnIsNull(0));
  // A NULL column reads as no value at all, not as an empty string.
  EXPECT_EQ(select->columnText(0), std::nullopt);
  EXPECT_TRUE(select->columnIsNull(1));
  EXPECT_EQ(*select->step(), StepResult::Done);
}

TEST_F(SQLiteStatement, ErrorsSurfaceWithSQLitesCodeAndMessage) {
  auto bad = db_.prepare("select nothing from t");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error()->domain(), kSQLiteErrorDomain);
  EXPECT_EQ(bad.error()->code(), SQLITE_ERROR);
  EXPECT_NE(bad.errorDescription().find("nothing"), std::string::npos) << bad.errorDescription();

  auto insert = db_.prepare("insert into t(name) values(?)");
  ASSERT_TRUE(insert);
  // The statement has one placeholder, so index 2 fails with SQLITE_RANGE before any step.
  auto outOfRange = insert->bind(2, "x");
  ASSERT_FALSE(outOfRange);
  EXPECT_EQ(outOfRange.error()->code(), SQLITE_RANGE);

  ASSERT_TRUE(insert->bind(1, "twice"));
  ASSERT_TRUE(insert->step());
  insert->reset();
  ASSERT_TRUE(insert->bind(1, "twice"));
  auto duplicate = insert->step();
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error()->code(), SQLITE_CONSTRAINT);
  EXPECT_NE(duplicate.errorDescription().find("UNIQUE"), std::string::npos) << duplicate.errorDescription();

  // exec runs several statements in one script and stops at the first that fails; its message
  // names the missing table.
  auto script = db_.exec("begin; insert into missing values(1); commit");
  ASSERT_FALSE(script);
  EXPECT_NE(script.errorDescription().find("missing"), std::string::npos) << script.errorDescription();

  const std::string junk = dir_ / "junk.db";
  std::ofstream(junk) << std::string(4096, 'j');
  auto notADatabase = Database::open(junk);
  ASSERT_TRUE(notADatabase);  // SQLite reads the header lazily
  auto read = notADatabase->prepare("select * from sqlite_master");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error()->code(), SQLITE_NOTADB);

  // A missing folder is not created, so the open itself fails.
  auto unopenable = Database::open(dir_ / "no/such/folder/x.db");
  ASSERT_FALSE(unopenable);
  EXPECT_EQ(unopenable.error()->code(), SQLITE_CANTOPEN);
}

TEST_F(SQLiteStatement, StatementsAreFinalizedByTheirOwner) {
  sqlite3* raw = db_.handle();
  {
    auto a = db_.prepare("select 1");
    auto b = db_.prepare("select 2");
    ASSERT_TRUE(a && b);
    // sqlite3_next_stmt walks the connection's statements that are not yet finalized, so it serves
    // to count them.
    EXPECT_NE(sqlite3_next_stmt(raw, nullptr), nullptr);
    Statement moved = std::move(*a);  // ownership moves; one finalize
    *b = std::move(moved);            // b's own statement is finalized on assignment
    // Of the two prepared statements only "select 1" remains, now owned by b.
    EXPECT_EQ(sqlite3_next_stmt(raw, sqlite3_next_stmt(raw, nullptr)), nullptr) << "one left";
    ASSERT_TRUE(b->step());
    EXPECT_EQ(b->columnInt64(0), 1);
  }
  EXPECT_EQ(sqlite3_next_stmt(raw, nullptr), nullptr);
  EXPECT_TRUE(db_.close()) << "no statement left to keep the connection open";
  EXPECT_FALSE(db_);

  // A connection with a live statement does not close; it closes once the statement goes.
  auto again = Database::open(dir_ / "test.db");
  ASSERT_TRUE(again);
  auto held = again->prepare("select 1");
  ASSERT_TRUE(held);
  // The open statement makes close fail with SQLITE_BUSY. held is declared after again, so it is
  // destroyed first when the test ends.
  auto busy = again->close();
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error()->code(), SQLITE_BUSY);
}

}  // namespace
}  // namespace base::sqlite
