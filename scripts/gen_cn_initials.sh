#!/bin/sh
# Regenerates src/ZqUtils/data/cn_initials.txt (the Mandarin initials CNSort sorts names by) from
# ICU's Han-Latin transliteration. Needs g++ and libicu-dev.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -o "$work/gen_cn_initials" "$root/tools/cn_initials/gen_cn_initials.cpp" \
  $(pkg-config --cflags --libs icu-i18n icu-uc)
"$work/gen_cn_initials" > "$work/cn_initials.txt"
mkdir -p "$root/src/ZqUtils/data"
mv "$work/cn_initials.txt" "$root/src/ZqUtils/data/cn_initials.txt"
