#!/usr/bin/env bash
# Makes a fresh Wine prefix for running the window: removes whatever is in
# DIR, runs `wineboot -i` (without it the first program shows Wine's
# "configuration is being updated" box instead of starting), waits for Wine
# to settle and puts Wine's own TrueType fonts (Debian's fonts-wine) into its
# Windows font folder.
#
# The fonts: Qt's default Windows font is "MS Shell Dlg", which Wine maps to
# Tahoma. Debian's Wine 8.0 finds its Tahoma only in the prefix's font folder,
# not where fonts-wine installs it, and stands in for it with whatever the
# system has; with DejaVu Math TeX Gyre there, Qt's line edits draw no text at
# all (a bare Qt program with a QLineEdit shows the same). Windows itself has
# its own fonts.
# Usage: scripts/new-wine-prefix.sh DIR   (WINE, WINESERVER: the programs to use)
set -euo pipefail
prefix=$(realpath -m "$1")
wine=${WINE:-wine}
wineserver=${WINESERVER:-wineserver}
fail() { echo "new-wine-prefix: $*" >&2; exit 1; }

fonts=""
for dir in "${NOVU_WINE_FONTS:-}" /usr/share/wine/fonts /usr/local/share/wine/fonts; do
  if [ -n "$dir" ] && [ -f "$dir/tahoma.ttf" ]; then fonts=$dir; break; fi
done
[ -n "$fonts" ] || fail "Wine's fonts (tahoma.ttf) are missing: install fonts-wine (scripts/install-deps.sh)"

rm -rf "$prefix"
mkdir -p "$prefix"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
WINEPREFIX=$prefix timeout 300 "$wine" wineboot -i >"$log" 2>&1 || { cat "$log" >&2; fail "wineboot -i failed"; }
WINEPREFIX=$prefix timeout 120 "$wineserver" -w || fail "Wine did not settle after wineboot"
cp "$fonts"/*.ttf "$prefix/drive_c/windows/Fonts/"
