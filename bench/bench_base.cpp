// Value copies and dictionary insertion and lookup for 10,000 keys, each beside the standard
// library's nearest equivalent (std::string copies, std::unordered_map) so the ratio shows.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/ratio.h"
#include "platform/base/collections.h"
#include "platform/base/value.h"

namespace {

constexpr int kKeys = 10000;

// Keys step by 7919, so key i is "key_number_" followed by i*7919: i = 3 gives "key_number_23757";
// the largest, i = 9999, gives 79,182,081, which is within int range, and no two keys repeat.
std::vector<std::string> makeKeys() {
  std::vector<std::string> keys;
  for (int i = 0; i < kKeys; ++i) keys.push_back("key_number_" + std::to_string(i * 7919));
  return keys;
}

void BM_ValueCopyLongString(benchmark::State& state) {
  base::Value v(std::string(200, 'x'));
  for (auto _ : state) {
    base::Value c = v;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_ValueCopyLongString);

void BM_StdStringCopyLong(benchmark::State& state) {
  std::string v(200, 'x');
  for (auto _ : state) {
    std::string c = v;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_StdStringCopyLong);

void BM_ValueCopyDictionary(benchmark::State& state) {
  auto d = base::Dictionary::create();
  // Every key gets the value 1, so the dictionary copied in the loop holds 10,000 entries; this
  // copy has no standard-library counterpart and takes part in no ratio.
  for (const auto& k : makeKeys()) d->setObject(1, k);
  base::Value v(d);
  for (auto _ : state) {
    base::Value c = v;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_ValueCopyDictionary);

void BM_DictionaryInsert10k(benchmark::State& state) {
  auto keys = makeKeys();
  // The keys are turned into base::Value once, before the loop, so the timed part measures
  // insertion rather than conversion from std::string.
  std::vector<base::Value> keyValues(keys.begin(), keys.end());
  for (auto _ : state) {
    // A fresh dictionary on each iteration makes all 10,000 calls new insertions, never
    // replacements of an existing key.
    auto d = base::Dictionary::create();
    for (int i = 0; i < kKeys; ++i) d->setObject(i, keyValues[i]);
    benchmark::DoNotOptimize(d);
  }
  // Items are counted per key, so the reported rate is keys per second and compares directly with
  // the unordered_map run.
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_DictionaryInsert10k);

void BM_UnorderedMapInsert10k(benchmark::State& state) {
  auto keys = makeKeys();
  for (auto _ : state) {
    std::unordered_map<std::string, int> m;
    for (int i = 0; i < kKeys; ++i) m.emplace(keys[i], i);
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapInsert10k);

void BM_DictionaryLookup10k(benchmark::State& state) {
  auto keys = makeKeys();
  auto d = base::Dictionary::create();
  for (int i = 0; i < kKeys; ++i) d->setObject(i, keys[i]);
  for (auto _ : state) {
    long sum = 0;
    // Every key was inserted above, so each lookup finds an entry; the sum of the values 0 to
    // 9,999 is 49,995,000, well within long.
    for (const auto& k : keys) sum += d->objectForKey(k)->intValue();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_DictionaryLookup10k);

void BM_UnorderedMapLookup10k(benchmark::State& state) {
  auto keys = makeKeys();
  std::unordered_map<std::string, int> m;
  for (int i = 0; i < kKeys; ++i) m.emplace(keys[i], i);
  for (auto _ : state) {
    long sum = 0;
    for (const auto& k : keys) sum += m.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapLookup10k);

LW_RATIO(BM_ValueCopyLongString, BM_StdStringCopyLong);
LW_RATIO(BM_DictionaryInsert10k, BM_UnorderedMapInsert10k);
LW_RATIO(BM_DictionaryLookup10k, BM_UnorderedMapLookup10k);

}  // namespace

LW_BENCHMARK_MAIN()
