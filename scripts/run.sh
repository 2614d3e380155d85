#!/usr/bin/env bash
# Installs what is missing, builds the headless phone and runs the app's main job: the loopback
# hotspot world, the user logging in (or registering) through the account screens and the app
# walking the connection road, a screenshot per step under out/.
#   scripts/run.sh [--scenario gateway|wechat|device-limit|no-internet|no-gateway-params|register|speed|speed-slow|browse] [--out DIR]
#                  [--wechat-client|--no-wechat-client]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" release --target phone
cd "$root"
exec "$root/build/release/tools/phone/phone" "$@"
