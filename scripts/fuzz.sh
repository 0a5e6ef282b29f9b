#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ (built with the `fuzz` preset).
#
#   scripts/fuzz.sh [MINUTES]   a campaign: each target for MINUTES (default 20),
#                               FUZZ_JOBS targets at a time (default 2), at low
#                               priority; the corpus grows in build/fuzz/corpus/
#   scripts/fuzz.sh --smoke     each target over its seeds plus a fixed number
#                               of mutated inputs (counted, not timed)
#   FUZZ_TARGETS="fuzz_cfdi ..." picks targets.
#
# A crash or a broken property stops the target and leaves the input in
# build/fuzz/crashes/<target>/. The last lines of each log give the figures.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=campaign
minutes=20
case "${1:-}" in
  --smoke) mode=smoke ;;
  "") ;;
  *[!0-9]*) echo "usage: scripts/fuzz.sh [MINUTES | --smoke]" >&2; exit 2 ;;
  *) minutes=$1 ;;
esac

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is missing; run scripts/install-deps.sh" >&2
  exit 1
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

build=build/fuzz
targets=${FUZZ_TARGETS:-"fuzz_cfdi fuzz_replies fuzz_settings fuzz_paths"}
corpus_cfdi=../shared/corpus/cfdi/files

# Seed folders of a target: its own seeds, plus the test and sample documents
# for the CFDI decoder.
seeds() {
  local name=${1#fuzz_}
  echo fuzz/seeds/"$name"
  if [ "$name" = cfdi ]; then
    echo tests/data/files
    [ -d "$corpus_cfdi" ] && echo "$corpus_cfdi"
  fi
  return 0
}

# Inputs per target in the smoke run: a few seconds each on a busy 2-core machine.
smoke_runs() {
  case "$1" in
    fuzz_cfdi) echo 4000 ;;
    *) echo 20000 ;;
  esac
}

run_one() {
  local t=$1
  local exe=$build/fuzz/$t
  local crashes=$build/crashes/$t
  # Smoke runs keep their own logs: a campaign may be writing the others.
  local logs=$build/logs
  [ "$mode" = smoke ] && logs=$build/smoke-logs
  mkdir -p "$crashes" "$logs"
  local log=$logs/$t.log
  local -a args=(-artifact_prefix="$crashes/" -print_final_stats=1 -max_len=65536 -rss_limit_mb=2048)
  # shellcheck disable=SC2046
  if [ "$mode" = smoke ]; then
    local scratch
    scratch=$(mktemp -d)
    if ! "$exe" "${args[@]}" -seed=1 -runs="$(smoke_runs "$t")" "$scratch" $(seeds "$t") >"$log" 2>&1; then
      rm -rf "$scratch"
      echo "fuzz: $t failed; see $log" >&2
      tail -n 30 "$log" >&2
      return 1
    fi
    rm -rf "$scratch"
  else
    local corpus=$build/corpus/$t
    mkdir -p "$corpus"
    if ! nice -n 10 "$exe" "${args[@]}" -max_total_time=$((minutes * 60)) "$corpus" $(seeds "$t") >"$log" 2>&1; then
      echo "fuzz: $t stopped on a finding; input in $crashes, log $log" >&2
      return 1
    fi
  fi
  summary "$t" "$log"
}

# "target: N runs, cov C ft F, corpus K" from libFuzzer's last status line.
summary() {
  local last runs
  last=$(grep -E '^#[0-9]+' "$2" | tail -n 1 || true)
  runs=$(grep -E '^stat::number_of_executed_units' "$2" | awk '{print $2}' || true)
  echo "$1: ${runs:-?} executions; last status: ${last:-none}"
}

status=0
if [ "$mode" = smoke ]; then
  for t in $targets; do run_one "$t" || status=1; done
else
  parallel=${FUZZ_JOBS:-2}
  pids=()
  for t in $targets; do
    run_one "$t" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$parallel" ]; then
      wait "${pids[0]}" || status=1
      pids=("${pids[@]:1}")
    fi
  done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
fi
exit $status
