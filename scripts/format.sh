#!/usr/bin/env bash
# The C++ sources follow .clang-format.
#   scripts/format.sh          reformats every tracked C++ file in place
#   scripts/format.sh --check  changes nothing; lists the files that differ and fails if there are any
set -uo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  differ=()
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || differ+=("$f")
  done
  if ((${#differ[@]})); then
    printf '  %s\n' "${differ[@]}"
    echo "format: ${#differ[@]} file(s) differ from .clang-format (run scripts/format.sh)"
    exit 1
  fi
  echo "format: ${#files[@]} files follow .clang-format"
else
  clang-format -i "${files[@]}"
fi
