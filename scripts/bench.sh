#!/usr/bin/env bash
# Builds the optimised build and runs every benchmark in bench/ (arguments go to each), then prints
# one table of every goal the benchmarks measured against a peer: its ratio (median of interleaved
# rounds), its target, the spread of the rounds, and a last line counting the targets met.
# LW_BENCH_REPS sets the number of rounds of the paired benchmarks.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" release
lines="$(mktemp)"
out="$(mktemp)"
trap 'rm -f "$lines" "$out"' EXIT
for b in "$root"/build/release/bench/bench_*; do
  [ -x "$b" ] || continue
  name="$(basename "$b")"
  echo "== $name"
  "$b" "$@" | tee "$out" || echo "== $name failed (status $?)"
  grep '^@target' "$out" | sed "s/^@target/$name/" >>"$lines" || true
done
echo
awk -F'\t' '
  BEGIN { printf "%-22s %-58s %8s %9s %15s %7s  %s\n", "benchmark", "goal", "ratio", "target", "rounds (spread)", "rounds", "verdict" }
  {
    printf "%-22s %-58s %7.2fx %2s %5.2fx %6.2f..%-6.2f %7d  %s\n", $1, $2, $3, $4, $5, $6, $7, $8, $9
    total++; if ($9 == "met") met++
  }
  END { printf "%d of %d targets met\n", met, total }' "$lines"
