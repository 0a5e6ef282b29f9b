#!/usr/bin/env bash
# The window's icon reaches the X window system: dorvel-uploader under a
# virtual X server, then its main window's _NET_WM_ICON must hold the icon's
# sizes. Needs xvfb-run, xwininfo and xprop (install-deps).
# Usage: gui_window_icon_test.sh DORVEL_UPLOADER
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb
  chmod 700 "$work"
  exec xvfb-run --auto-servernum --server-args="-screen 0 1366x768x24" bash "$0" --inside "$1"
fi
app=$2
"$app" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

# Wait, for at most 30 s, for the main window, then for its icon.
title='NOVU Dórvel - Subida Masiva de CFDI'
id=""
for _ in $(seq 1 300); do
  id=$(xwininfo -root -tree | grep -F "\"$title\"" | awk '{print $1}' | head -n1 || true)
  [ -n "$id" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "dorvel-uploader ended before its window showed" >&2; exit 1; }
  sleep 0.1
done
[ -n "$id" ] || { echo "no window titled '$title'" >&2; exit 1; }
# The property is a list of images, each its width, its height and then
# width x height pixels; list the images' sizes.
icon_sizes() {
  xprop -len 100000000 -id "$id" -f _NET_WM_ICON 32c ' = $0+\n' _NET_WM_ICON 2>/dev/null |
    grep -F ' = ' | sed 's/^[^=]*= //' | tr ',' '\n' |
    awk '{ v[n++] = $1 + 0 } END { p = 0; while (p + 1 < n) { printf "%dx%d ", v[p], v[p + 1]; p += 2 + v[p] * v[p + 1] } }'
}
sizes=""
for _ in $(seq 1 300); do
  sizes=$(icon_sizes || true)
  [ -n "$sizes" ] && break
  sleep 0.1
done
echo "window $id, _NET_WM_ICON: ${sizes:-none}"
for size in 16 32 48 64 128 256; do
  case " $sizes" in
    *" ${size}x${size} "*) ;;
    *) echo "the window's icon has no ${size}x${size} image" >&2; exit 1 ;;
  esac
done
echo "1 passed, 0 failed"
