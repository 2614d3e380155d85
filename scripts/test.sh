#!/usr/bin/env bash
# Installs what is missing, builds the test builds and runs the tests: the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded core under ThreadSanitizer, and the
# whole test tree built by g++ without a sanitizer, where the memory tests run. Each pass's tests run
# while the next pass builds (a test run leaves much of the machine idle). Every pass runs and is
# reported even when another fails; the exit status is non-zero when any did.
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

# Each pass is a build and a test run; a pass whose build failed runs no tests.
debug_build() {
  # Warnings are errors here (the setting stays in the build folder's cache).
  LW_WERROR=ON "$root/scripts/build.sh" debug
}

debug_tests() {
  cd "$root/build/debug" && ctest --output-on-failure -j "$(nproc)"
}

tsan_build() {
  local targets=() p
  for p in "${tsan_programs[@]}"; do targets+=(--target "$p"); done
  LW_WERROR=ON "$root/scripts/build.sh" tsan "${targets[@]}"
}

tsan_tests() {
  local labels
  labels="^($(IFS='|'; echo "${tsan_programs[*]}"))\$"
  cd "$root/build/tsan" &&
    TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
      ctest --output-on-failure -j "$(nproc)" -L "$labels" --no-tests=error
}

# The test tree as CMake's defaults build it, by g++: every entry of its compile database (a source built
# twice with different definitions is compiled twice; the generated sources too) and every program
# linked. The memory tests (the programs that measure the heap, listed by the build in
# memory_programs.txt) run here, where the heap is counted without a sanitizer's allocator.
gcc_build() {
  LW_WERROR=ON "$root/scripts/build.sh" gcc
}

gcc_tests() {
  local labels
  labels="^($(paste -sd '|' "$root/build/gcc/memory_programs.txt"))\$"
  cd "$root/build/gcc" && ctest --output-on-failure -j "$(nproc)" -L "$labels" --no-tests=error
}

# Runs the named steps side by side, each into its own log, and shows each log when all have ended (a
# step alone shows its output as it comes). A step runs only when the step it needs (the build of its
# pass) passed; each step's verdict and minutes are kept in `verdict` and `minutes`.
declare -A verdict minutes
logs="$root/build/logs"
mkdir -p "$logs"
together() {
  local step pids=() started=$SECONDS
  if (($# == 1)) && [[ $1 == *_build || ${verdict[${1%_tests}_build]:-} == passed ]]; then
    step=$1
    if ( "$step" ) 2>&1 | tee "$logs/$step.log"; then verdict[$step]=passed; else verdict[$step]=FAILED; fi
    minutes[$step]=$(( (SECONDS - started + 59) / 60 ))
    echo "==== $step: ${verdict[$step]}"
    return
  fi
  for step in "$@"; do
    if [[ $step == *_tests && ${verdict[${step%_tests}_build]:-} != passed ]]; then
      verdict[$step]="not run (no build)"
      pids+=("")
      continue
    fi
    ( "$step" ) >"$logs/$step.log" 2>&1 &
    pids+=("$!")
  done
  local i=0
  for step in "$@"; do
    if [[ -n ${pids[$i]} ]]; then
      if wait "${pids[$i]}"; then verdict[$step]=passed; else verdict[$step]=FAILED; fi
      minutes[$step]=$(( (SECONDS - started + 59) / 60 ))
      echo "==== $step: ${verdict[$step]}"
      cat "$logs/$step.log"
    fi
    i=$((i + 1))
  done
}

start=$SECONDS
together debug_build
together debug_tests tsan_build
together tsan_tests gcc_build
together gcc_tests

failed=0
echo
for pass in debug tsan gcc; do
  case "$pass" in
    debug) name="AddressSanitizer pass (build/debug)" ;;
    tsan)  name="ThreadSanitizer pass (build/tsan)" ;;
    gcc)   name="g++ pass (build/gcc)" ;;
  esac
  echo "$name: build ${verdict[${pass}_build]} (${minutes[${pass}_build]:-0} min)," \
       "tests ${verdict[${pass}_tests]} (${minutes[${pass}_tests]:-0} min)"
  [[ ${verdict[${pass}_build]} == passed && ${verdict[${pass}_tests]} == passed ]] || failed=1
done
echo "all passes: $(( (SECONDS - start + 59) / 60 )) min"
exit "$failed"
