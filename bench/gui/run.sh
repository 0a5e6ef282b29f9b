#!/usr/bin/env bash
# Window benchmarks: event-loop stall, header-click sorts and memory per row
# over 100,000 files, the end-of-run sweep; start-up to the shown window
# against a bare Qt window; the window's upload run against dorvel-cli's.
# NOVU_BUILD_DIR: the build to use (bench/run.sh sets it); ROWS overrides 100000.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${NOVU_BUILD_DIR:-$root/build/default}
if [ -z "${NOVU_BUILD_DIR:-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target bench_gui_window bench_gui_startup_app bench_gui_startup_bare \
    bench_gui_run dorvel-cli dorvel-dev-server >/dev/null
  export NOVU_BUILD_DIR=$build
fi
export QT_QPA_PLATFORM=offscreen
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
bin="$build/bench/gui"

"$bin/bench_gui_window" "${ROWS:-100000}"

# Start-up: each program prints the moment its window is shown; both start
# the same way, from a fresh configuration home, 15 times each, alternating so
# that a change in the machine's load falls on both; medians compared.
home=$(mktemp -d)
trap 'rm -rf "$home" "$runtime"' EXIT
shown_us() {
  local prog=$1 i=$2 t0 shown
  t0=$(date +%s%N)
  shown=$(XDG_CONFIG_HOME="$home/$i-$(basename "$prog")" "$prog")
  echo $(( (shown - t0) / 1000 ))
}
XDG_CONFIG_HOME="$home/warm" "$bin/bench_gui_startup_bare" >/dev/null  # warm the file cache for both
XDG_CONFIG_HOME="$home/warm" "$bin/bench_gui_startup_app" >/dev/null
app_samples=() bare_samples=()
for i in $(seq 1 15); do
  app_samples+=("$(shown_us "$bin/bench_gui_startup_app" "$i")")
  bare_samples+=("$(shown_us "$bin/bench_gui_startup_bare" "$i")")
done
app_us=$(printf '%s\n' "${app_samples[@]}" | sort -n | sed -n 8p)
bare_us=$(printf '%s\n' "${bare_samples[@]}" | sort -n | sed -n 8p)
awk -v a="$app_us" -v b="$bare_us" 'BEGIN {
  r = a / b
  printf "start-up to shown window      %7.1f ms   (target < 500 ms)  %s\n", a / 1000, (a < 500000 ? "OK" : "MISSED")
  printf "bare Qt window, same way      %7.1f ms\n", b / 1000
  printf "ratio                         %7.2f      (target <= 1.5)    %s\n", r, (r <= 1.5 ? "OK" : "MISSED")
}'

# The window's upload run against the command line's, over the same files.
"$root/bench/gui/run-upload.sh"
