#!/usr/bin/env bash
# scripts/build.sh debug|gcc|release|tsan|fuzz [cmake build args...]
#   debug:   build/debug,   tests with AddressSanitizer and UndefinedBehaviorSanitizer, built by clang
#            (about half g++'s compile time for the same code)
#   gcc:     build/gcc,     tests and benchmarks built by g++ as CMake's defaults build them (no
#            sanitizer, no optimisation): what only clang accepts, and what links only with a
#            sanitizer's runtime, stops it; benchmarks built here so they keep compiling
#   release: build/release, optimised, with the benchmarks
#   tsan:    build/tsan,    tests with ThreadSanitizer
# LW_WERROR=ON|OFF in the environment turns warnings into errors (kept in the build folder's cache).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kind="${1:-debug}"; shift || true
case "$kind" in
  debug)   flags=(-DCMAKE_BUILD_TYPE=Debug -DLW_SANITIZE=ON -DLW_TESTS=ON -DLW_BENCH=OFF -DLW_PCH=ON -DLW_SHARED_LIBS=ON
                  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  gcc)     flags=(-DCMAKE_BUILD_TYPE= -DLW_SANITIZE=OFF -DLW_TESTS=ON -DLW_BENCH=ON -DLW_PCH=ON
                  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++) ;;
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DLW_TESTS=OFF -DLW_BENCH=ON) ;;
  tsan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DLW_TESTS=ON "-DCMAKE_CXX_FLAGS=-fsanitize=thread -O1"
                  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                  "-DCMAKE_C_FLAGS=-fsanitize=thread" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread") ;;
  fuzz)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLW_TESTS=OFF -DLW_FUZZ=ON
                  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: $0 debug|gcc|release|tsan|fuzz" >&2; exit 2 ;;
esac
[ -n "${LW_WERROR:-}" ] && flags+=("-DLW_WERROR=$LW_WERROR")
# The compiler cache hits a source built with precompiled headers (LW_PCH) only when it trusts the
# header's definitions and time stamps; set here so a fresh machine's cache hits too.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
dir="$root/build/$kind"
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" "$@"
