// The analytics event store against raw SQLite: the same events (their JSON text made the same
// way) inserted through STAWXOStore, which writes what waits in one transaction, and through one
// prepared statement in one transaction. Measured at 1,000 and 10,000 events, so the per-event cost
// at both sizes shows whether it grows with the number stored; the two sides run in interleaved
// rounds and the figure is events per second of wall time. Then the cost of one tracking call on
// the calling thread (it only queues), reported as its median in microseconds.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/paired_runs.h"
#include "platform/base/files.h"
#include "platform/base/sandbox.h"
#include "platform/base/shared_instance.h"
#include "platform/base/user_defaults.h"
#include "platform/security/keychain_store.h"
#include "src/Analytics/STAWXO.h"
#include "src/Analytics/STAWXOConfig.h"
#include "src/Analytics/STAWXOEvent.h"
#include "src/Analytics/STAWXOStore.h"
#include "src/Libs/Reachability/ReachabilityEnvironment.h"

namespace {

namespace fs = std::filesystem;

// A private sandbox and keychain for the run; events are never uploaded (no network).
struct Sandbox {
  Sandbox() {
    auto made = base::files::makeTemporaryDirectory("lw-bench-analytics");
    if (!made) abort();
    root = made.value();
    base::sandbox::setRoot((root / "sandbox").string());
    security::KeychainStore::setSharedFolderForTesting(root / "keychain");
    ReachabilityEnvironment::setCurrent(std::make_shared<StaticReachabilityEnvironment>(0u));
  }
  ~Sandbox() {
    base::resetSharedInstances(base::SharedScope::kApp);
    base::sandbox::setRoot("");
    fs::remove_all(root);
  }
  fs::path root;
};

Sandbox& sandbox() {
  static Sandbox s;
  return s;
}

std::shared_ptr<STAWXOEvent> makeEvent(int i) {
  auto e = std::make_shared<STAWXOCustomEvent>();
  e->eventID = "button_" + std::to_string(i % 50);
  e->kvs = base::Dictionary::create({{"screen", "connect"}, {"n", i}});
  return e;
}

void clearStore() {
  STAWXOStore::getInstance().updateDatabase("delete from events");
  STAWXOStore::getInstance().launch();
  STAWXOStore::getInstance().sync([] {});
}

void BM_StoreEvents(benchmark::State& state, int n) {
  sandbox();
  STAWXOConfig::getInstance().setMaxStoreEventCount(1u << 30);
  auto& store = STAWXOStore::getInstance();
  std::vector<std::shared_ptr<STAWXOEvent>> events;
  for (int i = 0; i < n; ++i) events.push_back(makeEvent(i));
  for (auto _ : state) {
    clearStore();
    lwbench::Span span;
    for (auto& e : events) store.storeEvent(e, nullptr);
    store.sync([] {});
    span.report(state, "events/s", n / span.wall(), n);
  }
}

void BM_RawSQLite(benchmark::State& state, int n) {
  sandbox();
  std::vector<std::shared_ptr<STAWXOEvent>> events;
  for (int i = 0; i < n; ++i) events.push_back(makeEvent(i));
  sqlite3* db = nullptr;
  std::string path = (sandbox().root / "raw.db").string();
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(
      db,
      "create table if not exists events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content "
      "TEXT, status INTEGER, send_count INTEGER, ts INTEGER)",
      nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into events(content, status, send_count,ts) values(?, ?, ?, ?)", -1, &insert,
                     nullptr);
  for (auto _ : state) {
    sqlite3_exec(db, "delete from events", nullptr, nullptr, nullptr);
    lwbench::Span span;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (auto& e : events) {
      std::string text = e->toJsonString(false);
      sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 2, 1);
      sqlite3_bind_int64(insert, 3, 0);
      sqlite3_bind_int64(insert, 4, e->ts);
      sqlite3_step(insert);
      sqlite3_clear_bindings(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    span.report(state, "events/s", n / span.wall(), n);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// One tracking call on the calling thread; the median of 10,000 calls, in microseconds.
void BM_TrackEventMedian(benchmark::State& state) {
  sandbox();
  auto& config = STAWXOConfig::getInstance();
  config.setReportStrategy(kStrategyStoreOnly);
  config.setSmartReporting(false);
  STAWXO::startWithAppkey(std::string("wxstaBENCH"));
  std::vector<double> micros;
  micros.reserve(10000);
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    STAWXO::trackCustomEvent(std::string("tap"), nullptr);
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
  }
  STAWXO::waitUntilIdle();
  std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
  state.counters["median_us"] = micros.empty() ? 0 : micros[micros.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_TrackEventMedian", BM_TrackEventMedian)->Iterations(10000)->UseRealTime();
  lwbench::Pairs pairs;
  for (int n : {1000, 10000}) {
    std::string events = n == 1000 ? "1,000" : "10,000";
    pairs.add({events + " events stored, time against raw SQLite", "events/s", 1.2,
               "BM_StoreEvents/" + std::to_string(n), [n](benchmark::State& s) { BM_StoreEvents(s, n); },
               "BM_RawSQLite/" + std::to_string(n), [n](benchmark::State& s) { BM_RawSQLite(s, n); }, true});
  }
  return pairs.run(argc, argv);
}
