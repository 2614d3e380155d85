/*
 * Benchmarks declare pairs with LW_RATIO, which queue them during static initialization.
 * LW_BENCHMARK_MAIN then runs every benchmark through CollectingReporter, which records each
 * name's adjusted real time before printing the usual table, and afterwards prints each pair's
 * peer time over ours.
 */
#pragma once
// A benchmark main that, after the usual table, prints "ours vs peer" ratios of the pairs a file
// declares with LW_RATIO(ours, peer). A ratio above 1 means ours is faster.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lwbench {

// A function-local static, so registrars in any file's static initializers find the list already
// built, whatever order the files initialize in.
inline std::vector<std::pair<std::string, std::string>>& ratioPairs() {
  static std::vector<std::pair<std::string, std::string>> pairs;
  return pairs;
}

struct RatioRegistrar {
  RatioRegistrar(const char* ours, const char* peer) { ratioPairs().emplace_back(ours, peer); }
};

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Aggregate rows such as means are skipped, and a repeated name keeps its last time.
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() const {
    for (const auto& [ours, peer] : ratioPairs()) {
      auto a = times_.find(ours), b = times_.find(peer);
      // Example: ours 2 ms and peer 5 ms print 2.50x. A pair with an unrun side, or a zero time
      // for ours, prints nothing.
      if (a == times_.end() || b == times_.end() || a->second <= 0) continue;
      std::printf("ratio %-40s vs %-40s %6.2fx\n", ours.c_str(), peer.c_str(), b->second / a->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

inline int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace lwbench

#define LW_RATIO_CAT2(a, b) a##b
#define LW_RATIO_CAT(a, b) LW_RATIO_CAT2(a, b)
// The two-step concatenation expands __LINE__ first, so each registrar gets a distinct name. Two
// LW_RATIO uses on one line would clash.
#define LW_RATIO(ours, peer) \
  static ::lwbench::RatioRegistrar LW_RATIO_CAT(lw_ratio_, __LINE__)(#ours, #peer)
#define LW_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return ::lwbench::main(argc, argv); }
