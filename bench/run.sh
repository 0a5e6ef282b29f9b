#!/usr/bin/env bash
# Builds the benchmarks and prints every figure with its target and ratio.
# Usage: bench/run.sh [area...]   (areas: files api engine journal gui; default all)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
export NOVU_BUILD_DIR="$root/build/default"
areas=("$@")
[ ${#areas[@]} -gt 0 ] || areas=(files api engine journal gui)
for area in "${areas[@]}"; do
  if [ -x "$root/bench/$area/run.sh" ]; then
    echo "== $area"
    "$root/bench/$area/run.sh"
  fi
done
