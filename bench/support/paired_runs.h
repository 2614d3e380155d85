#pragma once
// Ours against a peer, made checkable on a busy machine: each pair of benchmarks runs several
// repetitions, the two sides alternating (ours first on even repetitions, the peer first on odd
// ones) so neither always meets a warmer or a quieter machine, and each run starts on the CPUs that
// are at full speed at that moment (placement.h; its counter "cpus" says how many). Every run
// reports its figure of merit (a rate: higher is better) and the CPU time of the whole process over
// the run, so work a side hands to its own threads is counted too. After the usual table a summary
// prints, per pair, the median of each side, the ratio of the medians, the spread of the ratios of
// the repetitions and whether the target is met. Each pair's verdict is also printed as one
// "@target" line (see target_line.h), which scripts/bench.sh gathers into its closing table.
//
//   lwbench::Pairs pairs;
//   pairs.add({"10,000 GETs", "req/s", 0.5, "BM_Ours_Gets", oursFn, "BM_Curl_Gets", curlFn});
//   return pairs.run(argc, argv);       // LW_BENCH_REPS in the environment: repetitions (default 5)
//
// A benchmark function measures one run with a Span and ends with span.report(state, unit, figure).

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/support/placement.h"
#include "bench/support/target_line.h"

namespace lwbench {

inline double clockSeconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall time and the CPU time of every thread of the process, from construction (or restart()).
class Span {
 public:
  Span() { restart(); }
  void restart() {
    wall0_ = clockSeconds(CLOCK_MONOTONIC);
    cpu0_ = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
  }
  double wall() const { return clockSeconds(CLOCK_MONOTONIC) - wall0_; }
  double cpu() const { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0_; }
  // Sets the run's figure `unit` and its process CPU time "process_cpu_ms" (also per item when
  // `items` is given), so the CPU cost of a side can be read next to its speed.
  void report(benchmark::State& state, const std::string& unit, double figure, double items = 0) const {
    double cpuSeconds = cpu();
    state.counters[unit] = figure;
    state.counters["process_cpu_ms"] = cpuSeconds * 1e3;
    if (items > 0) state.counters["process_cpu_us/item"] = cpuSeconds * 1e6 / items;
  }

 private:
  double wall0_ = 0, cpu0_ = 0;
};

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class Pairs {
 public:
  using Fn = std::function<void(benchmark::State&)>;
  struct Pair {
    std::string title;  // the summary's line
    std::string unit;   // the counter holding the figure of merit, e.g. "req/s"
    double target;      // the least ratio ours/peer that meets the goal
    std::string oursName;
    Fn ours;
    std::string peerName;
    Fn peer;
    // The goal is stated as time: the summary prints ours' time over the peer's (peer figure over
    // ours) and `target` is the most that ratio may be.
    bool asTime = false;
    // Rounds of this pair per repetition asked for: a pair whose runs are short and spread widely
    // (which CPUs a download's reader and its server land on sets its speed) takes more.
    int roundsPerRep = 1;
  };

  void add(Pair pair) { pairs_.push_back(std::move(pair)); }

  // Registers the runs, runs them and prints the summary. Returns main's exit status.
  int run(int argc, char** argv) {
    int reps = 5;
    if (const char* env = std::getenv("LW_BENCH_REPS"); env && std::atoi(env) > 0) reps = std::atoi(env);
    benchmark::Initialize(&argc, argv);
    for (size_t p = 0; p < pairs_.size(); ++p) {
      for (int r = 0; r < reps * std::max(1, pairs_[p].roundsPerRep); ++r) {
        bool oursFirst = r % 2 == 0;
        for (int side = 0; side < 2; ++side) {
          bool ours = (side == 0) == oursFirst;
          const Pair& pair = pairs_[p];
          std::string name = (ours ? pair.oursName : pair.peerName) + "/rep:" + std::to_string(r);
          runs_[name] = Key{p, ours, r};
          benchmark::RegisterBenchmark(name.c_str(),
                                       [fn = ours ? pair.ours : pair.peer](benchmark::State& state) {
                                         int cpus = placeOnFastCPUs();
                                         fn(state);
                                         if (cpus > 0) state.counters["cpus"] = cpus;
                                       })
              ->Iterations(1)
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
        }
      }
    }
    Reporter reporter(*this);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary();
    benchmark::Shutdown();
    return 0;
  }

  // The median figure of one side of pair `index` (0 when it did not run).
  double medianOf(size_t index, bool ours) const {
    auto it = figures_.find({index, ours});
    return it == figures_.end() ? 0 : median(it->second);
  }

 private:
  struct Key {
    size_t pair;
    bool ours;
    int rep;
  };
  class Reporter : public benchmark::ConsoleReporter {
   public:
    explicit Reporter(Pairs& pairs) : pairs_(pairs) {}
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) pairs_.collect(r);
      ConsoleReporter::ReportRuns(runs);
    }

   private:
    Pairs& pairs_;
  };

  void collect(const benchmark::BenchmarkReporter::Run& run) {
    std::string name = run.benchmark_name();
    size_t cut = name.find("/iterations:");
    auto it = runs_.find(cut == std::string::npos ? name : name.substr(0, cut));
    if (it == runs_.end() || run.error_occurred) return;
    const Key& key = it->second;
    auto counter = run.counters.find(pairs_[key.pair].unit);
    if (counter == run.counters.end()) return;
    figures_[{key.pair, key.ours}].push_back(counter->second.value);
    byRep_[{key.pair, key.rep}][key.ours ? 0 : 1] = counter->second.value;
  }

  void summary() const {
    std::printf("\n%-46s %11s %11s %-9s %7s  %s\n", "ours vs peer (medians)", "ours", "peer", "unit", "ratio",
                "per-repetition ratios");
    for (size_t p = 0; p < pairs_.size(); ++p) {
      const Pair& pair = pairs_[p];
      double a = medianOf(p, true), b = medianOf(p, false);
      if (a <= 0 || b <= 0) continue;
      std::vector<double> ratios;
      for (const auto& [key, figures] : byRep_)
        if (key.first == p && figures[0] > 0 && figures[1] > 0)
          ratios.push_back(pair.asTime ? figures[1] / figures[0] : figures[0] / figures[1]);
      std::sort(ratios.begin(), ratios.end());
      double ratio = pair.asTime ? b / a : a / b;
      bool met = pair.asTime ? ratio <= pair.target : ratio >= pair.target;
      std::printf("%-46s %11.0f %11.0f %-9s %6.2fx  %.2f..%.2f over %zu  (%s %s %.2fx: %s)\n",
                  pair.title.c_str(), a, b, pair.unit.c_str(), ratio, ratios.empty() ? 0 : ratios.front(),
                  ratios.empty() ? 0 : ratios.back(), ratios.size(), pair.asTime ? "time" : "speed",
                  pair.asTime ? "<=" : ">=", pair.target, met ? "met" : "MISSED");
      printTargetLine({pair.title, ratio, pair.target, pair.asTime, ratios});
    }
  }

  std::vector<Pair> pairs_;
  std::map<std::string, Key> runs_;
  std::map<std::pair<size_t, bool>, std::vector<double>> figures_;
  std::map<std::pair<size_t, int>, std::array<double, 2>> byRep_;
};

}  // namespace lwbench
