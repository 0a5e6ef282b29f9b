#!/usr/bin/env bash
# The window's upload run against dorvel-cli upload over the same 10,000 files
# (FILES overrides), each against a fresh stand-in service on 127.0.0.1, five
# times each (RUNS overrides), alternating; medians compared.
#
# The window runs where users see it: on the xcb platform, drawing to an X
# server (Xvfb). The offscreen platform, which never draws, is a second,
# labelled line (OFFSCREEN=0 leaves it out).
#
# Wall time: the window from the click on "Subir a Dorvel" to the painted end
# of its run; dorvel-cli as its whole process (start-up, scan, login, run, the
# rows printed). CPU time (user + system): both whole processes, the window's
# start-up and scan included; it is steadier than wall time when other work
# shares the machine. The X server's own CPU time during the window's runs is
# shown beside it.
# NOVU_BUILD_DIR: the build to use (bench/run.sh sets it).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${NOVU_BUILD_DIR:-$root/build/default}
if [ -z "${NOVU_BUILD_DIR:-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target bench_gui_run dorvel-cli dorvel-dev-server >/dev/null
fi
command -v Xvfb >/dev/null || { echo "Xvfb is missing (Debian package xvfb)" >&2; exit 1; }
files=${FILES:-10000}
runs=${RUNS:-5}
offscreen=${OFFSCREEN:-1}
work=$(mktemp -d)
server_pid="" xvfb_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  server_pid=""
}
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  xvfb_pid=""
}
trap 'stop_server; stop_xvfb; rm -rf "$work"' EXIT
chmod 700 "$work"
export XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config"

# Invoices issued by the demo account AAA010101AAA, each with a PDF twin.
mkdir -p "$work/f"
pdf=$(head -c 60000 /dev/zero | tr '\0' '%')
for i in $(seq -w 1 "$files"); do
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" Version="3.3" Folio="%s"><cfdi:Emisor Rfc="AAA010101AAA"/><cfdi:Receptor Rfc="XAXX010101000"/></cfdi:Comprobante>\n' "$i" >"$work/f/F$i.xml"
  printf '%s' "$pdf" >"$work/f/F$i.pdf"
done

# An X server of our own, on the first free display number; the window is
# the only client it has.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 300); do grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break; sleep 0.1; done
grep -q '^[0-9][0-9]*$' "$work/display" || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
display=":$(head -n1 "$work/display")"

start_server() {
  rm -rf "$work/store" "$work/port"
  "$build/tools/dev-server/dorvel-dev-server" --accounts "$root/tools/dev-server/demo-accounts.json" \
    --store "$work/store" --port 0 >"$work/port" 2>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 1 300); do grep -q '^[0-9][0-9]*$' "$work/port" 2>/dev/null && break; sleep 0.1; done
  grep -q '^[0-9][0-9]*$' "$work/port" || { echo "the stand-in service did not start" >&2; cat "$work/server.log" >&2; exit 1; }
  url="http://127.0.0.1:$(head -n1 "$work/port")"
}

# CPU time (user + system) of a running process so far, in milliseconds.
cpu_ms_of() {
  local ticks
  ticks=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
  echo $(( ticks * 1000 / $(getconf CLK_TCK) ))
}

# Prints "wall-ms process-cpu-ms x-server-cpu-ms" for one window run.
window_run() {
  local platform=$1 x0 x1 out
  start_server
  x0=$(cpu_ms_of "$xvfb_pid")
  out=$(QT_QPA_PLATFORM=$platform DISPLAY=$display "$build/bench/gui/bench_gui_run" "$url" "$work/f")
  x1=$(cpu_ms_of "$xvfb_pid")
  stop_server
  read -r wall cpu _ <<<"$out"
  echo "$wall $cpu $(( x1 - x0 ))"
}
# Prints "wall-ms cpu-ms" for one dorvel-cli run.
cli_run() {
  start_server
  local t0 t1
  t0=$(date +%s%N)
  printf 'demo1234\n' | /usr/bin/time -f '%U %S' -o "$work/cli.time" \
    "$build/src/cli/dorvel-cli" upload --server "$url" --user demo@novu.mx "$work/f" >/dev/null
  t1=$(date +%s%N)
  stop_server
  awk -v wall=$(( (t1 - t0) / 1000000 )) '{ printf "%d %d\n", wall, ($1 + $2) * 1000 }' "$work/cli.time"
}

xcb=() off=() cli=()
for _ in $(seq 1 "$runs"); do
  xcb+=("$(window_run xcb)")
  cli+=("$(cli_run)")
  if [ "$offscreen" = 1 ]; then off+=("$(window_run offscreen)"); fi
done

# The median of field $2 of the lines in $1.
median() {
  printf '%s\n' "$1" | awk -v f="$2" '{ print $f }' | sort -n | awk '{ v[NR] = $1 } END {
    print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
lines() { printf '%s\n' "$@"; }
echo "load average before the runs ended: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "window runs, xcb (wall cpu X-server-cpu, ms): $(lines "${xcb[@]}" | paste -sd, | sed 's/,/, /g')"
[ "$offscreen" = 1 ] && echo "window runs, offscreen (wall cpu -, ms):       $(lines "${off[@]}" | paste -sd, | sed 's/,/, /g')"
echo "dorvel-cli runs (wall cpu, ms):                $(lines "${cli[@]}" | paste -sd, | sed 's/,/, /g')"
cw=$(median "$(lines "${cli[@]}")" 1) cc=$(median "$(lines "${cli[@]}")" 2)
report() {
  local label=$1 samples=$2
  awk -v label="$label" -v n="$files" -v w="$(median "$samples" 1)" -v c="$(median "$samples" 2)" \
    -v x="$(median "$samples" 3)" -v cw="$cw" -v cc="$cc" -v xcb="$3" 'BEGIN {
    rw = w / cw; rc = c / cc
    printf "window upload run, %s, %d files\n", label, n
    printf "  wall time  %7.0f ms   dorvel-cli %7.0f ms   ratio %5.2f  (target <= 1.2)  %s\n", w, cw, rw, (rw <= 1.2 ? "OK" : "MISSED")
    printf "  CPU time   %7.0f ms   dorvel-cli %7.0f ms   ratio %5.2f  (target <= 1.3)  %s\n", c, cc, rc, (rc <= 1.3 ? "OK" : "MISSED")
    if (xcb) printf "  X server CPU time during the run %5.0f ms\n", x
  }'
}
report "xcb (drawn by an X server)" "$(lines "${xcb[@]}")" 1
if [ "$offscreen" = 1 ]; then report "offscreen (never drawn)" "$(lines "${off[@]}")" 0; fi
