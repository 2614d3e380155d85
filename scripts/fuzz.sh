#!/usr/bin/env bash
# scripts/fuzz.sh [seconds]: builds the libFuzzer targets with clang and runs each one briefly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-20}"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" fuzz
for t in "$root"/build/fuzz/fuzz/fuzz_*; do
  [ -x "$t" ] || continue
  name="$(basename "$t")"
  corpus="$root/build/fuzz/corpus-$name"; mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/${name#fuzz_}"
  echo "== $name (${secs}s)"
  (cd "$root/build/fuzz" && "$t" -max_total_time="$secs" -rss_limit_mb=2048 -max_len=65536 "$corpus" \
      $( [ -d "$seeds" ] && echo "$seeds" ) 2>&1 | tail -n 3)
done
