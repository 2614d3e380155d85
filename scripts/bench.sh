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
# On a shared virtual machine the CPUs need not run at one speed (their host cores may be busy with
# other work), and a pair whose two sides run on different threads then measures where the threads
# landed as much as the code. The same fixed loop, timed on each CPU in turn, shows how far apart
# they are at the end of the run.
if command -v taskset >/dev/null; then
  speeds=""
  allowed="$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)"
  for range in ${allowed//,/ }; do
    for cpu in $(seq "${range%-*}" "${range#*-}"); do
      start=$(date +%s%N)
      taskset -c "$cpu" bash -c 'i=0; while ((i < 200000)); do ((i++)); done' || continue
      speeds="$speeds $cpu:$(($(date +%s%N) - start))"
    done
  done
  echo
  echo "$speeds" | tr ' ' '\n' | awk -F: '
    BEGIN { n = 0 }
    NF == 2 { cpu[n] = $1; t[n++] = $2; if (min == "" || $2 < min) min = $2 }
    END {
      line = "time of one fixed loop on each CPU, the fastest = 1.00:"
      for (i = 0; i < n; i++) { r = t[i] / min; line = line sprintf(" cpu%s %.2f", cpu[i], r); if (r > max) max = r }
      print line
      if (max > 1.2) printf "the CPUs differ by up to %.2fx: a pair whose sides run on different threads measures their placement too\n", max
    }'
fi

echo
awk -F'\t' '
  BEGIN { printf "%-22s %-58s %8s %9s %15s %7s  %s\n", "benchmark", "goal", "ratio", "target", "rounds (spread)", "rounds", "verdict" }
  {
    printf "%-22s %-58s %7.2fx %2s %5.2fx %6.2f..%-6.2f %7d  %s\n", $1, $2, $3, $4, $5, $6, $7, $8, $9
    total++; if ($9 == "met") met++
  }
  END { printf "%d of %d targets met\n", met, total }' "$lines"
