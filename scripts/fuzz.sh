#!/usr/bin/env bash
# scripts/fuzz.sh [seconds] [name-filter]: builds the libFuzzer targets with clang (undefined
# behaviour stops a run like a crash) and runs each one whose name the filter (an extended regular
# expression, e.g. json or '^fuzz_(url|json)$') matches for `seconds` (default 300, where coverage
# levels off: docs/fuzzing.md) from its seed corpus (fuzz/seeds/<name>) and its growing corpus
# (build/fuzz/corpus-<target>). Prints one line per target (ok, or what went wrong and where the
# reproducer is) and fails when a target crashed,
# leaked, ran out of memory or time, or did not start.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-300}"
filter="${2:-}"
"$root/scripts/deps.sh" || exit 1
# Only the targets and what they link: the tree's other programs are not fuzzed.
"$root/scripts/build.sh" fuzz --target fuzz/all || exit 1
out="$root/build/fuzz"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
results=()
failed=0
for t in "$out"/fuzz/fuzz_*; do
  [ -x "$t" ] || continue
  name="$(basename "$t")"
  [ -n "$filter" ] && ! [[ "$name" =~ $filter ]] && continue
  corpus="$out/corpus-$name"; mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/${name#fuzz_}"
  artifacts="$out/artifacts-$name/"; mkdir -p "$artifacts"
  log="$out/$name.log"
  echo "== $name (${secs}s)"
  dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  (cd "$out" && "$t" -max_total_time="$secs" -rss_limit_mb=2048 -max_len=65536 -timeout=20 \
      -artifact_prefix="$artifacts" "${dirs[@]}" >"$log" 2>&1)
  rc=$?
  tail -n 2 "$log"
  if [ $rc -eq 0 ]; then
    runs="$(grep -o 'Done [0-9]* runs' "$log" | tail -n 1)"
    results+=("ok       $name (${runs:-done})")
  else
    why="$(grep -m1 -oE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer).*|runtime error:.*|deadly signal|out-of-memory|timeout' "$log" | head -n 1)"
    reproducer="$(ls -t "$artifacts" 2>/dev/null | head -n 1)"
    results+=("FAILED   $name: ${why:-exit status $rc}${reproducer:+ (reproducer: $artifacts$reproducer)} log: $log")
    failed=$((failed + 1))
  fi
done
echo
echo "== fuzz results"
printf '%s\n' "${results[@]}"
if [ ${#results[@]} -eq 0 ]; then
  echo "no fuzz target ran" >&2
  exit 1
fi
if [ $failed -gt 0 ]; then
  echo "$failed fuzz target(s) failed" >&2
  exit 1
fi
