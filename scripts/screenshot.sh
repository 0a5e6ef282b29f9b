#!/usr/bin/env bash
# Takes the README's screenshot: under a virtual X server, starts the stand-in
# service and the window, runs a demo upload through the widgets and saves the
# screen to docs/screenshot.png. Needs xvfb-run and ImageMagick (install-deps).
# Usage: scripts/screenshot.sh [OUTPUT.png]
#        scripts/screenshot.sh --windows [OUTPUT.png]
# With --windows it shows dorvel-uploader.exe under Wine instead, driven
# through the same steps by scripts/check-windows-gui.sh, and writes
# docs/screenshot-windows.png; that needs Qt for Windows
# (scripts/build-windows-qt.sh) and xdotool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--windows" ]; then
  out=$(realpath -m "${2:-$root/docs/screenshot-windows.png}")
  [ -f "$root/build/windows-deps/qt/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] || [ -n "${NOVU_BUILD_DIR:-}" ] ||
    { echo "screenshot: no Qt for Windows yet: run scripts/build-windows-qt.sh first" >&2; exit 1; }
  if [ -z "${NOVU_BUILD_DIR:-}" ]; then
    cmake --preset windows-gui -DNOVU_SERVER="${NOVU_SERVER:-https://dorvel.example}" >/dev/null
    cmake --build --preset windows-gui >/dev/null
    # The check runs the program from its zip.
    cmake --build --preset windows-gui --target package >/dev/null
  fi
  if [ -z "${NOVU_LINUX_BUILD_DIR:-}" ]; then
    cmake --preset default >/dev/null
    cmake --build --preset default --target dorvel-dev-server dorvel-cli >/dev/null
  fi
  exec "$root/scripts/check-windows-gui.sh" --screenshot "$out"
fi
out=$(realpath -m "${1:-$root/docs/screenshot.png}")
size=1280x860
# NOVU_BUILD_DIR: an existing build to use instead of building the default one.
bin=${NOVU_BUILD_DIR:-$root/build/default}
if [ -z "${NOVU_BUILD_DIR:-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target dorvel-dev-server gui_screenshot_driver >/dev/null
fi

work=$(mktemp -d -t novu-shot.XXXXXX)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/make-demo-folder.sh" "$work/facturas" >/dev/null
"$bin/tools/dev-server/dorvel-dev-server" --accounts "$root/tools/dev-server/demo-accounts.json" \
  --store "$work/store" --port 0 >"$work/port" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n1 "$work/port")
[ -n "$port" ] || { echo "screenshot: the stand-in service did not start" >&2; cat "$work/server.log" >&2; exit 1; }

# A private configuration folder, so the user's own is left alone.
mkdir -p "$(dirname "$out")"
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb \
  xvfb-run --auto-servernum --server-args="-screen 0 ${size}x24" \
  "$bin/tests/gui/gui_screenshot_driver" "http://127.0.0.1:$port" "$work/facturas" "$out" "$size"
echo "screenshot: wrote $out"
