#!/usr/bin/env bash
# Upload run figures, against the stand-in service on loopback:
#  1. 600 files (8 KB XML + 60 KB PDF) through `dorvel-cli upload`, against
#     `curl --parallel --parallel-max 6` posting the same 600 bodies to the
#     same service; target: at least 0.85 times curl's files per second. The
#     time that workers wait at the batch barrier is shown too.
#  2. Peak resident memory of `dorvel-cli upload` over 12 files of 20 MB XML
#     + 20 MB PDF; target: under 6 x 4 x 40 MB.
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
command -v curl >/dev/null || { echo "curl is missing (scripts/install-deps.sh)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package time)" >&2; exit 1; }

. "$root/bench/lib/service.sh"
export XDG_CONFIG_HOME=$work/cfg  # the benchmark's error log stays out of the user's

now() { date +%s%N; }

# --- throughput ---------------------------------------------------------------
n=600
# Three rounds of each kind, with their own names (the service refuses a name
# it already has).
for round in 1 2 3; do
  "$corpus" "$work/run$round" $n 8192 61440 "$rfc" XAXX010101000 "R$round-" "$work/bodies$round"
done

token=$(curl -s -X POST "$url/api/dorvel/v4/login" -H 'Content-Type: application/json' \
  --data-binary "{\"correo\":\"$user\",\"pass\":\"$pass\"}" | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
[ -n "$token" ] || { echo "login for curl failed" >&2; exit 1; }

curl_run() {  # bodies-dir
  local cfg=$work/curl.cfg
  : >"$cfg"
  local sep=""
  for f in "$1"/*.json; do
    printf '%surl = "%s/api/dorvel/v4/cfdi"\ndata-binary = "@%s"\noutput = "/dev/null"\nsilent\nshow-error\nfail\nheader = "Content-Type: application/json"\nheader = "X-Token: %s"\nheader = "X-Rfc: %s"\n' \
      "$sep" "$url" "$f" "$token" "$rfc" >>"$cfg"
    sep=$'next\n'
  done
  local t0 t1
  t0=$(now)
  curl --silent --parallel --parallel-max 6 --config "$cfg" 2>"$work/curl.err" ||
    { cat "$work/curl.err" >&2; exit 1; }
  t1=$(now)
  echo $(( (t1 - t0) / 1000 ))
}

cli_run() {  # folder  -> micro-seconds; rows kept in $work/rows.jsonl
  local t0 t1
  t0=$(now)
  echo "$pass" | "$cli" upload --server "$url" --user "$user" "$1" >"$work/rows.jsonl"
  t1=$(now)
  echo $(( (t1 - t0) / 1000 ))
}

# Alternating rounds; the better round of each counts.
best_cli=0; best_curl=0
for round in 1 2 3; do
  t=$(cli_run "$work/run$round")
  if [ "$best_cli" = 0 ] || [ "$t" -lt "$best_cli" ]; then
    best_cli=$t
    cp "$work/rows.jsonl" "$work/best-rows.jsonl"
  fi
  t=$(curl_run "$work/bodies$round")
  if [ "$best_curl" = 0 ] || [ "$t" -lt "$best_curl" ]; then best_curl=$t; fi
done
uploaded=$(grep -c '"uploaded":true' "$work/best-rows.jsonl" || true)
[ "$uploaded" = $n ] || { echo "dorvel-cli uploaded $uploaded of $n files" >&2; exit 1; }
stored=$(find "$work/store/$rfc" -name 'curl-*.xml' | wc -l)
[ "$stored" = $((3 * n)) ] || { echo "curl stored $stored of $((3 * n)) files" >&2; exit 1; }

# Batch barrier: in each batch of 6 the workers that finish early wait for
# the slowest; the wall time lost is the batch's slowest file minus its mean.
barrier=$(grep -v '"summary"' "$work/best-rows.jsonl" | sed 's/.*"seconds":\([0-9.e+-]*\).*/\1/' | awk '
  { s[NR] = $1 }
  END {
    lost = 0; busy = 0
    for (i = 1; i <= NR; i += 6) {
      max = 0; sum = 0; k = 0
      for (j = i; j < i + 6 && j <= NR; j++) { if (s[j] > max) max = s[j]; sum += s[j]; k++ }
      lost += max - sum / k; busy += max
    }
    printf "%.3f %.3f", lost, busy
  }')
awk -v cli="$best_cli" -v curl="$best_curl" -v n=$n -v barrier="$barrier" 'BEGIN {
  split(barrier, b, " ")
  fc = n / (cli / 1e6); fu = n / (curl / 1e6); r = fc / fu
  printf "upload: dorvel-cli %.0f files/s (%.2f s), curl --parallel-max 6 %.0f files/s (%.2f s) for %d files of 8 KB XML + 60 KB PDF; ratio %.2f (target >= 0.85) %s\n",
    fc, cli / 1e6, fu, curl / 1e6, n, r, (r >= 0.85) ? "OK" : "MISSED"
  printf "upload: batch barrier: %.3f s of the %.3f s spent in batches are workers waiting for the slowest file of their batch (%.0f%%)\n",
    b[1], b[2], (b[2] > 0) ? 100 * b[1] / b[2] : 0
}'

# --- peak memory ----------------------------------------------------------------
rm -rf "$work/run1" "$work/run2" "$work/bodies1" "$work/bodies2" "$work/store"
mb=$((1024 * 1024))
"$corpus" "$work/big" 12 $((20 * mb)) $((20 * mb)) "$rfc" XAXX010101000 B-
echo "$pass" | /usr/bin/time -v "$cli" upload --server "$url" --user "$user" "$work/big" \
  >"$work/big-rows.jsonl" 2>"$work/time.txt"
big_uploaded=$(grep -c '"uploaded":true' "$work/big-rows.jsonl" || true)
[ "$big_uploaded" = 12 ] || { echo "dorvel-cli uploaded $big_uploaded of 12 large files" >&2; cat "$work/big-rows.jsonl" >&2; exit 1; }
rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
awk -v kb="$rss_kb" 'BEGIN {
  limit = 6 * 4 * 40 * 1024
  printf "upload: peak RSS %.0f MB for 12 files of 20 MB XML + 20 MB PDF (target < %d MB) %s\n",
    kb / 1024, limit / 1024, (kb < limit) ? "OK" : "MISSED" }'
