// The Weibo kit's statistics database against raw SQLite. 10,000 records go through the buffered
// object store (batches of ten, each written in its own exclusive transaction on the database
// queue) against SQLite driven directly with the same insert text in the same transactions (one
// prepared statement, reused). Then a day's range read of the 10,000 records: the store building
// record objects from the rows (columns by name) against the same query stepped directly into the
// same fields (columns by index), ten reads per run on one filled database. The figure is records
// per second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/paired_runs.h"
#include "platform/base/files.h"
#include "platform/base/format.h"
#include "platform/base/sandbox.h"
#include "src/WeiboSDK/storage/WBSDKDBManager.h"
#include "src/WeiboSDK/storage/WBSDKDBObjectStore.h"
#include "src/WeiboSDK/storage/WBSDKStatisticsRecord.h"

namespace {

namespace fs = std::filesystem;

// Both sides write these 10,000 records, so at kBatch 10 each insert run commits 1,000
// transactions.
constexpr int kRecords = 10000;
constexpr int kBatch = 10;
// Records are 0.5 s apart, so the last one sits at kStart + 4999.5, well inside the one-day window
// [kStart, kStart + 86400) that both reads use; every record is therefore in range.
constexpr double kStart = 1704067200.0;
constexpr int kReads = 10;

struct Sandbox {
  // Aborts when no temporary directory can be made; the store's files then go under root/sandbox,
  // while Raw puts its files directly in root.
  Sandbox() {
    auto made = base::files::makeTemporaryDirectory("lw-bench-weibo-stats");
    if (!made) abort();
    root = made.value();
    base::sandbox::setRoot((root / "sandbox").string());
  }
  ~Sandbox() {
    // The store objects are reset before the sandbox root is cleared and the directory removed, so
    // nothing from the store is still set up over files that are being deleted.
    dropStore();
    base::sandbox::setRoot("");
    fs::remove_all(root);
  }
  static void dropStore() {
    WBSDKDBObjectStore::resetForTesting();
    WBSDKDBManager::resetForTesting();
  }
  fs::path root;
};

// A function-local static: made by the first benchmark that calls it and destroyed at exit. Each
// benchmark calls it first, so the sandbox root is set before any path is built.
Sandbox& sandbox() {
  static Sandbox s;
  return s;
}

std::vector<std::shared_ptr<WBSDKStatisticsRecord>> makeRecords() {
  std::vector<std::shared_ptr<WBSDKStatisticsRecord>> records;
  for (int i = 0; i < kRecords; ++i) {
    auto r = std::make_shared<WBSDKStatisticsRecord>();
    r->aid = "01Anx0aid";
    // recordType cycles 0 to 3. For example, i = 6 gives type 2, pageID "page_6", time kStart + 3
    // and duration 3.25; only type 3 also gets an eventID.
    r->recordType = i % 4;
    if (r->recordType >= 2) r->pageID = "page_" + std::to_string(i % 20);
    if (r->recordType == 3) r->eventID = "event_" + std::to_string(i % 7);
    r->time = kStart + i * 0.5;
    r->duration = r->recordType == 2 ? 3.25 : 0;
    records.push_back(std::move(r));
  }
  return records;
}

const std::vector<std::shared_ptr<WBSDKStatisticsRecord>>& records() {
  // Built once and shared, so the store and raw SQLite write identical data.
  static const auto all = makeRecords();
  return all;
}

// A fresh, empty statistics database behind a fresh store.
std::shared_ptr<WBSDKDBObjectStore> freshStore() {
  // Resets the store singletons and deletes the database file and its journal, so the next
  // sharedStore starts from an empty file. The wait lets anything queued while opening finish
  // before the caller starts timing.
  Sandbox::dropStore();
  std::string path =
      base::files::stringByAppendingPathComponent(base::sandbox::cachesPath(), kWBSDKStatisticsDatabaseName);
  for (const char* suffix : {"", "-journal"}) fs::remove(path + suffix);
  auto store = WBSDKDBObjectStore::sharedStore(WBSDKStatisticsRecord::objectClass());
  WBSDKDBManager::sharedManager()->waitUntilIdle();
  return store;
}

void fillStore(WBSDKDBObjectStore& store) {
  for (const auto& r : records()) store.addObject(r);
  // Pushes out whatever is still buffered; the wait lets the queued writes finish, so the caller's
  // span covers the writes themselves.
  store.flushBuffers();
  WBSDKDBManager::sharedManager()->waitUntilIdle();
}

// The raw side: its own file, the same table, the same texts.
struct Raw {
  sqlite3* db = nullptr;
  // Removes any earlier file and journal first, so each Raw starts empty; fails hard if the
  // database cannot be opened.
  explicit Raw(const char* name = "raw.db") {
    std::string path = (sandbox().root / name).string();
    for (const char* suffix : {"", "-journal"}) fs::remove(path + suffix);
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) abort();
    exec(
        base::format("CREATE TABLE if not exists %@ (uniqueID TEXT NOT NULL UNIQUE, type INTEGER NOT NULL, "
                     "time DATE NOT NULL, "
                     "aid TEXT, duration LONG, pageID TEXT, eventID TEXT, extendPara TEXT);",
                     kWBSDKStatisticsRecordTableName));
  }
  ~Raw() { sqlite3_close(db); }
  void exec(const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) abort();
  }
  void bindText(sqlite3_stmt* s, int i, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because callers pass
    // temporaries such as value_or("").
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void fill() {
    sqlite3_stmt* insert = nullptr;
    std::string sql = base::format(
        "INSERT INTO %@ (uniqueID, type, time,aid, duration, pageID,eventID, extendPara) VALUES (?, ?, ? ,? "
        ",? ,? ,? "
        ",?)",
        kWBSDKStatisticsRecordTableName);
    sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr);
    const auto& all = records();
    // Every batch of ten gets its own exclusive transaction, as the store does; the i < all.size()
    // test stops a last, shorter batch at the end.
    for (size_t start = 0; start < all.size(); start += kBatch) {
      exec("begin exclusive transaction");
      for (size_t i = start; i < start + kBatch && i < all.size(); ++i) {
        const auto& r = *all[i];
        // uniqueID is a UNIQUE column, so a repeated ID makes the step fail and abort the run.
        bindText(insert, 1, r.uniqueID());
        sqlite3_bind_int64(insert, 2, r.recordType);
        sqlite3_bind_double(insert, 3, r.time);
        bindText(insert, 4, r.aid.value_or(""));
        sqlite3_bind_double(insert, 5, r.duration);
        bindText(insert, 6, r.pageID.value_or(""));
        bindText(insert, 7, r.eventID.value_or(""));
        bindText(insert, 8, "");
        if (sqlite3_step(insert) != SQLITE_DONE) abort();
        // Resetting lets the one prepared statement be reused; every parameter is bound again for
        // each row.
        sqlite3_reset(insert);
      }
      exec("commit transaction");
    }
    sqlite3_finalize(insert);
  }
  size_t readDay() {
    sqlite3_stmt* select = nullptr;
    std::string sql =
        base::format("select * from %@ where (time>=?) and (time<?)", kWBSDKStatisticsRecordTableName);
    // The read runs inside an exclusive transaction like the writes, and the statement is prepared
    // anew on each call.
    exec("begin exclusive transaction");
    sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr);
    sqlite3_bind_double(select, 1, kStart);
    sqlite3_bind_double(select, 2, kStart + 86400);
    // The store's records keep the key they were read with (deletions go by it): so do these.
    struct KeyedRecord : WBSDKStatisticsRecord {
      std::string key;
    };
    std::vector<std::shared_ptr<WBSDKStatisticsRecord>> out;
    // Returns nullopt for a NULL column; the length comes from sqlite3_column_bytes, read after
    // sqlite3_column_text.
    auto text = [&](int column) -> std::optional<std::string> {
      const unsigned char* t = sqlite3_column_text(select, column);
      if (!t) return std::nullopt;
      return std::string(reinterpret_cast<const char*>(t),
                         static_cast<size_t>(sqlite3_column_bytes(select, column)));
    };
    // The column indexes follow the CREATE TABLE order (uniqueID, type, time, aid, duration,
    // pageID, eventID, extendPara). The loop stops on SQLITE_DONE or on any error, and the caller
    // checks the count.
    while (sqlite3_step(select) == SQLITE_ROW) {
      auto r = std::make_shared<KeyedRecord>();
      r->key = text(0).value_or("");
      r->recordType = sqlite3_column_int(select, 1);
      r->time = sqlite3_column_double(select, 2);
      r->aid = text(3);
      r->duration = sqlite3_column_double(select, 4);
      r->pageID = text(5);
      r->eventID = text(6);
      (void)text(7);  // the user info's text, empty here
      out.push_back(std::move(r));
    }
    sqlite3_finalize(select);
    exec("commit transaction");
    return out.size();
  }
};

void BM_Store_Insert(benchmark::State& state) {
  sandbox();
  for (auto _ : state) {
    // Opening a fresh store happens before the span starts, so only the filling is timed.
    auto store = freshStore();
    lwbench::Span span;
    fillStore(*store);
    span.report(state, "records/s", kRecords / span.wall(), kRecords);
  }
}

void BM_Raw_Insert(benchmark::State& state) {
  sandbox();
  for (auto _ : state) {
    // The constructor's file removal, open and table creation happen before the span; the
    // destructor closes the database at the end of each run.
    Raw raw;
    lwbench::Span span;
    raw.fill();
    span.report(state, "records/s", kRecords / span.wall(), kRecords);
  }
}

void BM_Store_ReadDay(benchmark::State& state) {
  sandbox();
  // Filled once through the store, then read by every run.
  static std::shared_ptr<WBSDKDBObjectStore> store = [] {
    auto made = freshStore();
    fillStore(*made);
    return made;
  }();
  for (auto _ : state) {
    size_t got = 0;
    lwbench::Span span;
    for (int i = 0; i < kReads; ++i) {
      // Waiting after each read keeps the ten reads from overlapping and has the callback counted
      // before the next read; a full run expects 10,000 × 10 = 100,000.
      store->objectsFromTime(kStart, kStart + 86400,
                             [&](std::vector<WBSDKDBObjectStore::Object> found) { got += found.size(); });
      WBSDKDBManager::sharedManager()->waitUntilIdle();
    }
    double wall = span.wall();
    if (got != size_t{kRecords} * kReads) state.SkipWithError("the store read the wrong number of records");
    span.report(state, "records/s", kRecords * kReads / wall, kRecords * kReads);
  }
}

void BM_Raw_ReadDay(benchmark::State& state) {
  sandbox();
  // Filled once on the first call, in its own raw-read.db, so the insert runs' raw.db never
  // touches it; the object lives until the process ends.
  static Raw& raw = []() -> Raw& {
    Raw& made = *new Raw("raw-read.db");
    made.fill();
    return made;
  }();
  for (auto _ : state) {
    size_t got = 0;
    lwbench::Span span;
    for (int i = 0; i < kReads; ++i) got += raw.readDay();
    double wall = span.wall();
    if (got != size_t{kRecords} * kReads) state.SkipWithError("raw SQLite read the wrong number of records");
    span.report(state, "records/s", kRecords * kReads / wall, kRecords * kReads);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // All four benchmarks run in one process, so one sandbox and one set of records serve them all.
  lwbench::Pairs pairs;
  pairs.add({"10,000 records in batches of ten, time", "records/s", 1.1, "BM_Store_Insert", BM_Store_Insert,
             "BM_Raw_Insert", BM_Raw_Insert, true});
  pairs.add({"a day's range read of 10,000 records, time", "records/s", 1.1, "BM_Store_ReadDay",
             BM_Store_ReadDay, "BM_Raw_ReadDay", BM_Raw_ReadDay, true});
  return pairs.run(argc, argv);
}
