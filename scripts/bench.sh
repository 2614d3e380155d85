#!/usr/bin/env bash
# Builds the optimised build and runs every benchmark in bench/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" release
for b in "$root"/build/release/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"; "$b" "$@"
done
