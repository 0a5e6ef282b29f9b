#!/usr/bin/env bash
# Prints the API client's figures with their targets:
#   1. encoding an upload body of 10 MB XML + 10 MB PDF vs plain base64 of the same 20 MB
#   2. peak resident memory of one upload of that payload vs 4 x the 20 MB input
#   3. 600 uploads (8 KB XML + 60 KB PDF), 6 at a time, to the stand-in service:
#      the API client vs `curl --parallel --parallel-max 6` posting the same bodies
# Expects NOVU_BUILD_DIR (set by bench/run.sh) to hold a built tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${NOVU_BUILD_DIR:-$root/build/default}
bin=$build/bench/api
server=$build/tools/dev-server/dorvel-dev-server
rounds=3

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# One login with a fresh account for every measured round, so no upload is
# ever a duplicate of an earlier one.
{
  echo '{"logins":[{"correo":"bench@novu.mx","password":"bench","acceso":"Bench","idacceso":"1","cuentas":['
  sep=""
  for r in $(seq 0 $((rounds * 2))); do
    printf '%s{"idcta":"%d","rfc":"BENCH%02d","nombre":"Bench %d"}' "$sep" "$r" "$r" "$r"
    sep=","
  done
  echo ']}]}'
} > "$work/accounts.json"

mkfifo "$work/port"
"$server" --accounts "$work/accounts.json" --store "$work/store" --port 0 >"$work/port" 2>"$work/server.log" &
server_pid=$!
read -r port <"$work/port"
base="http://127.0.0.1:$port"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN { ok = (op == "<=") ? v <= t : (op == "<") ? v < t : v >= t; print ok ? "ok" : "MISSED" }'; }

# 1. Encoding cost.
line=$("$bin/bench_api_encode")
enc=$(sed -E 's/.*encode_ms=([0-9.]+).*/\1/' <<<"$line")
b64=$(sed -E 's/.*base64_ms=([0-9.]+).*/\1/' <<<"$line")
r=$(ratio "$enc" "$b64")
echo "api: encode AddPayload 10 MB XML + 10 MB PDF: ${enc} ms; plain base64 of 20 MB: ${b64} ms; ratio ${r} (target <= 2.00) $(verdict "$r" "<=" 2)"

# 2. Peak memory of one upload, in a process of its own.
line=$("$bin/bench_api_upload_rss" "$base" bench@novu.mx bench BENCH00)
peak=$(sed -E 's/.*peak_mb=([0-9.]+).*/\1/' <<<"$line")
input=$(sed -E 's/.*input_mb=([0-9.]+).*/\1/' <<<"$line")
r=$(ratio "$peak" "$input")
echo "api: peak RSS for one upload of ${input} MB: ${peak} MB; ratio ${r} x input (target < 4.00) $(verdict "$r" "<" 4)"

# 3. Throughput, alternating the two clients; best round of each.
best_ours=0
best_curl=0
for i in $(seq 1 $rounds); do
  ours_rfc=$(printf 'BENCH%02d' $((2 * i - 1)))
  curl_rfc=$(printf 'BENCH%02d' $((2 * i)))
  mkdir -p "$work/bodies$i"
  "$bin/bench_api_throughput" prepare "$base" bench@novu.mx bench "$curl_rfc" "$work/bodies$i"

  line=$("$bin/bench_api_throughput" run "$base" bench@novu.mx bench "$ours_rfc")
  ours=$(sed -E 's/.*per_second=([0-9.]+).*/\1/' <<<"$line")

  t0=$(date +%s.%N)
  curl --parallel --parallel-max 6 --no-progress-meter -K "$work/bodies$i/curl.cfg" >"$work/codes$i" 2>"$work/curl.err" || { cat "$work/curl.err" >&2; exit 1; }
  t1=$(date +%s.%N)
  ok=$(grep -c '^200$' "$work/codes$i" || true)
  stored=$(find "$work/store/$curl_rfc" -name '*.xml' | wc -l)
  if [ "$ok" -ne 600 ] || [ "$stored" -ne 600 ]; then
    echo "api: curl round $i: only $ok replies of 200 and $stored documents stored" >&2
    exit 1
  fi
  curl_rate=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", 600 / (b - a) }')
  echo "api:   round $i: API client ${ours} uploads/s, curl ${curl_rate} uploads/s"
  best_ours=$(awk -v a="$best_ours" -v b="$ours" 'BEGIN { print (b > a) ? b : a }')
  best_curl=$(awk -v a="$best_curl" -v b="$curl_rate" 'BEGIN { print (b > a) ? b : a }')
done
r=$(ratio "$best_ours" "$best_curl")
echo "api: 600 uploads (8 KB XML + 60 KB PDF), 6 at a time: API client ${best_ours}/s, curl --parallel ${best_curl}/s; ratio ${r} (target >= 0.90) $(verdict "$r" ">=" 0.9)"
