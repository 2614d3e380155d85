#pragma once
// One benchmark goal's verdict as a single tab-separated line starting "@target", which
// scripts/bench.sh gathers from every benchmark into one closing table:
//   @target <title> <ratio> <<= or >=> <target> <lowest round> <highest round> <rounds> <met|MISSED>
// A ratio is either ours' speed over the peer's (the target is the least it may be) or ours' time
// over the peer's (the target is the most it may be). The rounds are the ratios of the interleaved
// rounds the median ratio came from, so their spread shows how far one figure can be trusted.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace lwbench {

struct TargetLine {
  std::string title;
  double ratio = 0;
  double target = 0;
  bool atMost = false;              // true: a ratio of times that must not exceed the target
  std::vector<double> rounds = {};  // the per-round ratios
};

inline bool targetMet(const TargetLine& t) {
  return t.ratio > 0 && (t.atMost ? t.ratio <= t.target : t.ratio >= t.target);
}

inline void printTargetLine(TargetLine t) {
  std::sort(t.rounds.begin(), t.rounds.end());
  double lo = t.rounds.empty() ? t.ratio : t.rounds.front();
  double hi = t.rounds.empty() ? t.ratio : t.rounds.back();
  std::printf("@target\t%s\t%.3f\t%s\t%.2f\t%.3f\t%.3f\t%zu\t%s\n", t.title.c_str(), t.ratio,
              t.atMost ? "<=" : ">=", t.target, lo, hi, t.rounds.size(), targetMet(t) ? "met" : "MISSED");
  std::fflush(stdout);
}

}  // namespace lwbench
