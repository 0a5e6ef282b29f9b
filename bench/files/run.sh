#!/usr/bin/env bash
# Prints the CFDI files figures: folder scan time against find | sort,
# identification throughput against a bare expat parse and of a 4.0-heavy
# folder beside a 3.3 one, and peak memory while identifying a 50 MB invoice
# as 3.3 and as 4.0, and a 44 MB one of nothing but empty line items.
# Uses the binaries of $NOVU_BUILD_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${NOVU_BUILD_DIR:-$root/build/default}
cli=$build/src/cli/dorvel-cli
tools=$build/bench/files
for b in "$cli" "$tools/bench_files_identify" "$tools/bench_files_rss" "$tools/bench_files_tree"; do
  [ -x "$b" ] || { echo "missing $b; build first (cmake --build --preset default)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
# --- scan
"$tools/bench_files_tree" "$work/tree" >/dev/null
find_sort() { find "$1" -type f -iname '*.xml' -size +0c | LC_ALL=C sort; }
rows_cli=$("$cli" scan "$work/tree" | wc -l)
rows_find=$(find_sort "$work/tree" | wc -l)
[ "$rows_cli" = "$rows_find" ] || { echo "scan lists $rows_cli rows, find lists $rows_find" >&2; exit 1; }
# Seven runs of each, alternating so that a change in the machine's load
# falls on both; medians compared.
"$cli" scan "$work/tree" >/dev/null
find_sort "$work/tree" >/dev/null
cli_times=() find_times=()
for _ in 1 2 3 4 5 6 7; do
  t0=$(now); "$cli" scan "$work/tree" >/dev/null; t1=$(now)
  cli_times+=($(( (t1 - t0) / 1000000 )))
  t0=$(now); find_sort "$work/tree" >/dev/null; t1=$(now)
  find_times+=($(( (t1 - t0) / 1000000 )))
done
t_cli=$(printf '%s\n' "${cli_times[@]}" | sort -n | sed -n 4p)
t_find=$(printf '%s\n' "${find_times[@]}" | sort -n | sed -n 4p)
awk -v a="$t_cli" -v b="$t_find" -v n="$rows_cli" 'BEGIN {
  r = (b > 0) ? a / b : 0
  printf "scan: dorvel-cli scan %d ms, find | sort %d ms over 100,000 files in 1,000 folders (%d listed); ratio %.2f (target <= 1.20) %s\n",
    a, b, n, r, (r <= 1.2) ? "OK" : "MISSED" }'
rm -rf "$work/tree"

# --- identification throughput
"$tools/bench_files_identify" 2>/dev/null | grep '^identification'

# --- memory
"$tools/bench_files_rss" generate "$work/big.xml" 50 >/dev/null
"$tools/bench_files_rss" identify "$work/big.xml"
"$tools/bench_files_rss" generate "$work/big40.xml" 50 4.0 >/dev/null
"$tools/bench_files_rss" identify "$work/big40.xml"
# The degenerate file: 44 MB of empty <cfdi:Concepto/>, millions of elements.
"$tools/bench_files_rss" generate-empty "$work/empty.xml" 44 >/dev/null
"$tools/bench_files_rss" identify "$work/empty.xml"
