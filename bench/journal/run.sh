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
# Caches warm. The first run's figure is the median ratio of five rounds,
# each a recording run and a run without a journal, back to back; the
# re-run's is the best of three alternating rounds.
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
for round in 1 2 3 4 5; do
  for kind in with without; do
    "$corpus" "$work/$kind$round" "$small" 2048 1024 "$rfc" XAXX010101000 "$kind$round-"
  done
done
recording() {
  rm -rf "$work/rec$1"
  t=$(upload "$work/rec$1" "$work/with$1")
  [ "$(count uploaded)" = "$small" ] || { echo "recording run uploaded $(count uploaded) of $small" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  echo "$t"
}
plain() {
  t=$(upload "$work/none" "$work/without$1")
  [ "$(count uploaded)" = "$small" ] || { echo "run without a journal uploaded $(count uploaded) of $small" >&2; exit 1; }
  grep -q "Registro de subidas no disponible" "$work/stderr.txt" || { echo "the run without a journal had one" >&2; exit 1; }
  echo "$t"
}
# The service's store grows with every round, and each run is a little
# slower than the one before it: the two runs of a round are compared with
# each other, in turns of which goes first, and the rounds' ratios give the
# median.
pairs=()
for round in 1 2 3 4 5; do
  if [ $((round % 2)) = 1 ]; then
    w=$(recording "$round"); wo=$(plain "$round")
  else
    wo=$(plain "$round"); w=$(recording "$round")
  fi
  pairs+=("$w $wo")
done
printf '%s\n' "${pairs[@]}" | awk -v n="$small" '
  { w[NR] = $1; wo[NR] = $2; r[NR] = $1 / $2; k[NR] = NR }
  END {
    # The round whose ratio is the median.
    for (i = 1; i <= NR; i++) for (j = i + 1; j <= NR; j++) if (r[k[j]] < r[k[i]]) { t = k[i]; k[i] = k[j]; k[j] = t }
    m = k[int((NR + 1) / 2)]
    q = r[m]
    printf "journal: first run of %d files (2 KB XML + 1 KB PDF): %.2f s recording, %.2f s without a journal; ratio %.3f, the median of %d rounds of the two back to back (target <= 1.05) %s\n",
      n, w[m] / 1e6, wo[m] / 1e6, q, NR, (q <= 1.05) ? "OK" : "MISSED"
  }'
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
