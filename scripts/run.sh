#!/usr/bin/env bash
# Installs what is missing, builds the headless phone and runs the app's main job.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" release --target phone
exec "$root/build/release/tools/phone/phone" "$@"
