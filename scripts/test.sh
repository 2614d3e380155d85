#!/usr/bin/env bash
# Installs what is missing, builds the test builds and runs the tests: the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the threaded core under ThreadSanitizer, then
# the whole test tree built by g++ without a sanitizer and run, the memory tests with it. Every pass runs and
# is reported even when an earlier one fails; the exit status is non-zero when any did.
# Each test's time limit comes from its build (cmake/Helpers.cmake: longer under the sanitizers).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/check_format.sh"
"$root/scripts/check_layers.py"
"$root/scripts/check_house.py"
"$root/scripts/check_house_test.py" -q

# The threaded core (run loop, queues, timers, the transport and the HTTP client) once more under
# ThreadSanitizer. Only these programs are built, to keep the run short.
tsan_programs=(base_dispatch_test base_field_lock_test base_operation_queue_test base_runloop_test base_thread_test base_timer_test
               base_loopback_listener_test net_read_stream_test net_read_stream_tls_test net_url_connection_test
               net_url_loader_test net_nginx_test hchttp_HCHTTPRequest_test hchttp_HCHTTPRequestTransfer_test
               hchttp_HCHTTPRequestNginx_test hchttp_HCFormDataRequest_test analytics_STAWXOStore_test
               hchttp_HCWebPageRequest_test weibo_WBSDKSQLDatabaseQueue_test
               weibo_WBSDKStatisticsRecordManager_test
               qq_login_TCAPIRequest_test hchttp_ProcessExit_test)

# Each pass stops at its first failing step and answers non-zero; the other passes still run.
debug_pass() {
  # Warnings are errors here (the setting stays in the build folder's cache).
  LW_WERROR=ON "$root/scripts/build.sh" debug || return 1
  (cd "$root/build/debug" && ctest --output-on-failure -j "$(nproc)") || return 1
}

tsan_pass() {
  local targets=() p labels
  for p in "${tsan_programs[@]}"; do targets+=(--target "$p"); done
  LW_WERROR=ON "$root/scripts/build.sh" tsan "${targets[@]}" || return 1
  labels="^($(IFS='|'; echo "${tsan_programs[*]}"))\$"
  (cd "$root/build/tsan" &&
     TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
       ctest --output-on-failure -j "$(nproc)" -L "$labels" --no-tests=error) || return 1
}

# The test tree as CMake's defaults build it, by g++: every entry of its compile database (a source built
# twice with different definitions is compiled twice; the generated sources too) and every program
# linked, statically as the defaults link. Every test runs here too (a minute or two without a
# sanitizer): the memory tests (the programs that measure the heap, listed by the build in
# memory_programs.txt) count the heap without a sanitizer's allocator, and what only a static link
# shows (which start-up code runs, and in what order) is seen, since the AddressSanitizer build links
# the project's libraries shared.
gcc_pass() {
  LW_WERROR=ON "$root/scripts/build.sh" gcc || return 1
  [ -s "$root/build/gcc/memory_programs.txt" ] || { echo "no memory tests listed" >&2; return 1; }
  (cd "$root/build/gcc" && ctest --output-on-failure -j "$(nproc)") || return 1
}

failed=0
report=()
for pass in debug tsan gcc; do
  start=$SECONDS
  if "${pass}_pass"; then verdict=passed; else verdict=FAILED; failed=1; fi
  minutes=$(( (SECONDS - start + 59) / 60 ))
  case "$pass" in
    debug) report+=("AddressSanitizer pass (build/debug): $verdict in $minutes min") ;;
    tsan)  report+=("ThreadSanitizer pass (build/tsan): $verdict in $minutes min") ;;
    gcc)   report+=("g++ pass (build/gcc): $verdict in $minutes min") ;;
  esac
done
echo
printf '%s\n' "${report[@]}"
exit "$failed"
