#!/usr/bin/env bash
# Installs what is missing, builds the test build and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/check_format.sh"
"$root/scripts/check_layers.py"
# Warnings are errors here (the setting stays in the build folder's cache).
LW_WERROR=ON "$root/scripts/build.sh" debug
cd "$root/build/debug"
ctest --output-on-failure -j "$(nproc)" --timeout 300

# The threaded core (run loop, queues, timers, the transport and the HTTP client) once more under
# ThreadSanitizer. Only these programs are built, to keep the run short.
tsan_programs=(base_dispatch_test base_operation_queue_test base_runloop_test base_thread_test base_timer_test
               base_loopback_listener_test net_read_stream_test net_read_stream_tls_test net_url_connection_test
               net_url_loader_test net_nginx_test hchttp_HCHTTPRequest_test hchttp_HCHTTPRequestTransfer_test
               hchttp_HCHTTPRequestNginx_test hchttp_HCFormDataRequest_test analytics_STAWXOStore_test
               hchttp_HCWebPageRequest_test weibo_WBSDKSQLDatabaseQueue_test
               weibo_WBSDKStatisticsRecordManager_test
               qq_login_TCAPIRequest_test)
targets=()
for p in "${tsan_programs[@]}"; do targets+=(--target "$p"); done
LW_WERROR=ON "$root/scripts/build.sh" tsan "${targets[@]}"
cd "$root/build/tsan"
labels="^($(IFS='|'; echo "${tsan_programs[*]}"))\$"
TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j "$(nproc)" --timeout 300 -L "$labels" --no-tests=error
