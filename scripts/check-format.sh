#!/usr/bin/env bash
# Checks that every C++ source of the project is laid out by the repository's
# .clang-format. Usage: scripts/check-format.sh [--fix]
# Skipped, with a notice, when clang-format is not installed: the layout is a
# reviewer's concern, not something a user's build should depend on.
set -euo pipefail
cd "$(dirname "$0")/.."

cf=${CLANG_FORMAT:-}
if [ -z "$cf" ]; then
  for candidate in clang-format clang-format-14 clang-format-15 clang-format-16; do
    if command -v "$candidate" >/dev/null 2>&1; then cf=$candidate; break; fi
  done
fi
if [ -z "$cf" ]; then
  echo "check-format: clang-format is not installed, layout not checked" >&2
  exit 0
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find src tests bench fuzz tools -name '*.cpp' -o -name '*.h' | sort)
fi

if [ "${1:-}" = --fix ]; then
  "$cf" -i "${files[@]}"
  exit 0
fi
if ! "$cf" --dry-run -Werror "${files[@]}"; then
  echo "check-format: the files above differ from .clang-format ($("$cf" --version)); scripts/check-format.sh --fix lays them out" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files laid out as .clang-format says" >&2
