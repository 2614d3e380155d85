#!/usr/bin/env bash
# Installs what is missing, builds the headless phone and runs the app's main job: the loopback
# hotspot world, the user logging in (or registering) through the account screens and the app
# walking the connection road, a screenshot per step and the app's log in the run folder.
#   scripts/run.sh [phone options]      (scripts/run.sh --help lists them)
# Paths in the options are taken from the caller's folder. The installing and building (the first
# run builds the whole release tree into build/release) report on standard error, so standard
# output holds the phone's steps and its result line alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
for arg in "$@"; do
  if [ "$arg" = "--help" ]; then
    echo "usage: scripts/run.sh [phone options]: installs the missing Debian packages, builds the phone"
    echo "(the first run builds the release tree into build/release, which takes a while) and runs it."
    echo
    cat "$root/tools/phone/help.txt"
    exit 0
  fi
done
"$root/scripts/deps.sh" >&2
"$root/scripts/build.sh" release --target phone >&2
exec "$root/build/release/tools/phone/phone" "$@"
