#!/usr/bin/env bash
# Installs what is missing, builds the test build and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/check_format.sh"
# Warnings are errors here (the setting stays in the build folder's cache).
LW_WERROR=ON "$root/scripts/build.sh" debug
cd "$root/build/debug"
# A comma-decimal locale of our own, so the tests can check that numbers ignore the process locale.
if [ ! -d locales/de_DE.UTF-8 ]; then
  mkdir -p locales
  localedef -i de_DE -f UTF-8 locales/de_DE.UTF-8 >/dev/null 2>&1 || rm -rf locales/de_DE.UTF-8
fi
LOCPATH="$PWD/locales" ctest --output-on-failure -j "$(nproc)" --timeout 300
