#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format (clang-format in check mode: nothing is changed).
#   scripts/check_format.sh          every tracked .h/.cpp except those in scripts/format_exceptions.txt
#   scripts/check_format.sh --fix    formats them in place instead
# The exceptions are files that did not follow the format when the check came in; a file leaves the
# list once it has been formatted (format it in a commit of its own, or with a change that touches it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mode=(--dry-run -Werror)
[ "${1:-}" = "--fix" ] && mode=(-i)
mapfile -t files < <(git ls-files '*.h' '*.cpp' | grep -vxF -f <(grep -v '^\s*#' scripts/format_exceptions.txt | awk 'NF'))
if clang-format "${mode[@]}" "${files[@]}"; then
  exit 0
fi
echo "clang-format: the files above do not follow .clang-format; run scripts/check_format.sh --fix" >&2
exit 1
