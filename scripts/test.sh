#!/usr/bin/env bash
# Installs what is missing, builds the test build and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" debug
cd "$root/build/debug"
ctest --output-on-failure -j "$(nproc)" --timeout 300
