#!/usr/bin/env bash
# The window's upload run against dorvel-cli upload over the same 2,000 files
# (FILES overrides), each against a fresh stand-in service on 127.0.0.1, five
# times each, alternating; medians compared. The window is timed from the
# click on "Subir a Dorvel" to the painted end of its run; dorvel-cli as its
# whole process (start-up, scan, login, run, the rows printed).
# NOVU_BUILD_DIR: the build to use (bench/run.sh sets it).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${NOVU_BUILD_DIR:-$root/build/default}
if [ -z "${NOVU_BUILD_DIR:-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target bench_gui_run dorvel-cli dorvel-dev-server >/dev/null
fi
files=${FILES:-2000}
work=$(mktemp -d)
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  server_pid=""
}
trap 'stop_server; rm -rf "$work"' EXIT
chmod 700 "$work"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config"

# Invoices issued by the demo account AAA010101AAA, each with a PDF twin.
mkdir -p "$work/f"
pdf=$(head -c 60000 /dev/zero | tr '\0' '%')
for i in $(seq -w 1 "$files"); do
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" Version="3.3" Folio="%s"><cfdi:Emisor Rfc="AAA010101AAA"/><cfdi:Receptor Rfc="XAXX010101000"/></cfdi:Comprobante>\n' "$i" >"$work/f/F$i.xml"
  printf '%s' "$pdf" >"$work/f/F$i.pdf"
done

start_server() {
  rm -rf "$work/store" "$work/port"
  "$build/tools/dev-server/dorvel-dev-server" --accounts "$root/tools/dev-server/demo-accounts.json" \
    --store "$work/store" --port 0 >"$work/port" 2>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 1 300); do grep -q '^[0-9][0-9]*$' "$work/port" 2>/dev/null && break; sleep 0.1; done
  grep -q '^[0-9][0-9]*$' "$work/port" || { echo "the stand-in service did not start" >&2; cat "$work/server.log" >&2; exit 1; }
  url="http://127.0.0.1:$(head -n1 "$work/port")"
}

window_ms() {
  start_server
  "$build/bench/gui/bench_gui_run" "$url" "$work/f"
  stop_server
}
cli_ms() {
  start_server
  local t0 t1
  t0=$(date +%s%N)
  printf 'demo1234\n' | "$build/src/cli/dorvel-cli" upload --server "$url" --user demo@novu.mx "$work/f" >/dev/null
  t1=$(date +%s%N)
  stop_server
  echo $(( (t1 - t0) / 1000000 ))
}

window_samples=() cli_samples=()
for _ in 1 2 3 4 5; do
  window_samples+=("$(window_ms)")
  cli_samples+=("$(cli_ms)")
done
w=$(printf '%s\n' "${window_samples[@]}" | sort -n | sed -n 3p)
c=$(printf '%s\n' "${cli_samples[@]}" | sort -n | sed -n 3p)
echo "window runs (ms): ${window_samples[*]}"
echo "cli runs (ms):    ${cli_samples[*]}"
awk -v w="$w" -v c="$c" -v n="$files" 'BEGIN {
  r = w / c
  printf "window upload run, %d files  %7.0f ms\n", n, w
  printf "dorvel-cli upload, same files %7.0f ms\n", c
  printf "ratio window / cli            %7.2f      (target <= 1.2)    %s\n", r, (r <= 1.2 ? "OK" : "MISSED")
}'
