#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer and runs them; a data race it reports is a bug. Each test's
# time limit comes from the build (cmake/Helpers.cmake: longer under ThreadSanitizer).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" tsan
cd "$root/build/tsan"
TSAN_OPTIONS="suppressions=$root/tests/tsan.supp" ctest --output-on-failure -j "$(nproc)"
