#!/usr/bin/env bash
# Runs a Windows program under Wine, headless: the CMake emulator of the
# `windows` presets (ctest runs every test executable through it).
# The Wine prefix is NOVU_WINEPREFIX, by default a fresh one beside this
# build (build/windows/wineprefix), created on first use; Wine's own
# messages are silenced (WINEDEBUG=-all) and no display is used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=find-wine.sh
. "$root/scripts/find-wine.sh"
find_wine || { echo "wine-run: no Wine found (install the wine64 package)" >&2; exit 127; }

export WINEPREFIX=${NOVU_WINEPREFIX:-$root/build/windows/wineprefix}
export WINEDEBUG=-all
# No window of Wine's own: no display, no first-run dialogs.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Arguments arrive as UTF-16 intact only from a UTF-8 locale.
case "${LC_ALL:-${LANG:-}}" in *UTF-8*|*utf8*) ;; *) export LC_ALL=C.UTF-8 ;; esac

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Several tests may start at once; one of them makes the prefix.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$wine" wineboot -i >/dev/null 2>&1 || true
      "$wineserver" -w 2>/dev/null || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# A Wine server that lingers 30 s after its last program: ctest starts one
# test after another, and a server that is just shutting down when the next
# program connects fails that program ("recvmsg: Connection reset by peer").
# When one is already running this start does nothing; it ends on its own.
# The server and the prefix's background services (started by wineboot) must
# not inherit our standard streams: they outlive the program by those 30 s,
# and whoever reads its output through a pipe (ctest, test discovery) would
# wait for them. Both are cheap when already running.
"$wineserver" -p30 </dev/null >/dev/null 2>&1 || true
"$wine" wineboot </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
