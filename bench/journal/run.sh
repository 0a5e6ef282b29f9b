#!/usr/bin/env bash
# Upload journal figures, against the stand-in service on loopback:
#  1. First run with recording: `dorvel-cli upload` over 3,000 files (2 KB
#     XML + 1 KB PDF) recording each upload, against the same run with no
#     journal to record to (a folder stands where the journal's file would
#     be, so it cannot be opened and the run neither hashes nor records);
#     target: at most 1.05 times the time without a journal.
#  2. Re-run with skipping: `dorvel-cli upload --skip-uploaded` over 100,000
#     such files, all of them already recorded, against `sha256sum` over the
#     same 200,000 files (found with `find`, as the run walks the folder too);
#     target: at most 1.5 times sha256sum's time.
# Each figure is the best of three alternating rounds, caches warm.
# Uses the binaries of $NOVU_BUILD_DIR (default build/default).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${NOVU_BUILD_DIR:-$root/build/default}
cli=$build/src/cli/dorvel-cli
server=$build/tools/dev-server/dorvel-dev-server
corpus=$build/bench/engine/bench_engine_corpus
for b in "$cli" "$server" "$corpus"; do
  [ -x "$b" ] || { echo "missing $b; build first (cmake --build --preset default)" >&2; exit 1; }
done
command -v sha256sum >/dev/null || { echo "sha256sum is missing (coreutils)" >&2; exit 1; }
small=${NOVU_BENCH_JOURNAL_SMALL:-3000}
large=${NOVU_BENCH_JOURNAL_LARGE:-100000}

. "$root/bench/lib/service.sh"

now() { date +%s%N; }

# upload CONFIG-HOME FOLDER [OPTION]  -> micro-seconds; rows in $work/rows.jsonl
upload() {
  local t0 t1
  t0=$(now)
  echo "$pass" | XDG_CONFIG_HOME=$1 "$cli" upload --server "$url" --user "$user" ${3:+"$3"} "$2" \
    >"$work/rows.jsonl" 2>"$work/stderr.txt" || true
  t1=$(now)
  echo $(( (t1 - t0) / 1000 ))
}
# count OUTCOME  -> rows of the last upload with that outcome
count() { grep -c "\"outcome\":\"$1\"" "$work/rows.jsonl" || true; }
confdir() { echo "$1/Talvenorex/NOVU Dorvel Uploader"; }
best() { [ "$1" = 0 ] || [ "$2" -lt "$1" ] && echo "$2" || echo "$1"; }

# --- 1. first run with recording ---------------------------------------------
# Each round uploads a corpus of its own (the service refuses a name it
# already has) into a configuration folder of its own.
mkdir -p "$(confdir "$work/none")/uploads.db"  # no journal can be opened here
with=0; without=0
for round in 1 2 3; do
  for kind in with without; do
    "$corpus" "$work/$kind$round" "$small" 2048 1024 "$rfc" XAXX010101000 "$kind$round-"
  done
done
for round in 1 2 3; do
  rm -rf "$work/rec$round"
  t=$(upload "$work/rec$round" "$work/with$round")
  [ "$(count uploaded)" = "$small" ] || { echo "recording run uploaded $(count uploaded) of $small" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  with=$(best "$with" "$t")
  t=$(upload "$work/none" "$work/without$round")
  [ "$(count uploaded)" = "$small" ] || { echo "run without a journal uploaded $(count uploaded) of $small" >&2; exit 1; }
  grep -q "Registro de subidas no disponible" "$work/stderr.txt" || { echo "the run without a journal had one" >&2; exit 1; }
  without=$(best "$without" "$t")
done
awk -v w="$with" -v wo="$without" -v n="$small" 'BEGIN {
  r = w / wo
  printf "journal: first run of %d files (2 KB XML + 1 KB PDF): %.2f s recording, %.2f s without a journal; ratio %.3f (target <= 1.05) %s\n",
    n, w / 1e6, wo / 1e6, r, (r <= 1.05) ? "OK" : "MISSED" }'
rm -rf "$work"/with* "$work"/without* "$work"/rec* "$work/store"

# --- 2. re-run with skipping -----------------------------------------------------
"$corpus" "$work/big" "$large" 2048 1024 "$rfc" XAXX010101000 big-
t=$(upload "$work/cfg" "$work/big")  # records them all
[ "$(count uploaded)" = "$large" ] || { echo "the first run uploaded $(count uploaded) of $large" >&2; exit 1; }
first=$t
rerun=0; sums=0
for round in 1 2 3; do
  t=$(upload "$work/cfg" "$work/big" --skip-uploaded)
  [ "$(count already_uploaded)" = "$large" ] || { echo "the re-run skipped $(count already_uploaded) of $large" >&2; exit 1; }
  rerun=$(best "$rerun" "$t")
  t0=$(now)
  find "$work/big" -type f -print0 | xargs -0 sha256sum >/dev/null
  t1=$(now)
  sums=$(best "$sums" $(( (t1 - t0) / 1000 )))
done
awk -v r="$rerun" -v s="$sums" -v f="$first" -v n="$large" 'BEGIN {
  q = r / s
  printf "journal: re-run of %d recorded files with --skip-uploaded: %.2f s; sha256sum over the same files: %.2f s; ratio %.2f (target <= 1.5) %s\n",
    n, r / 1e6, s / 1e6, q, (q <= 1.5) ? "OK" : "MISSED"
  printf "journal: (the first, recording run of those %d files took %.1f s)\n", n, f / 1e6 }'
