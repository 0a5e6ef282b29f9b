#!/usr/bin/env bash
# Draws the application icon (a navy rounded tile, a white document with a
# folded corner and a green upload arrow) at every size the executable
# carries, and packs the Windows icon group. Needs ImageMagick. The outputs
# are committed; run this only to change the picture.
set -euo pipefail
cd "$(dirname "$0")"
master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT
convert -size 1024x1024 xc:none \
  -fill '#1d3557' -draw 'roundrectangle 40,40 984,984 180,180' \
  -fill white -draw 'polygon 300,190 620,190 760,330 760,840 300,840' \
  -fill '#a8dadc' -draw 'polygon 620,190 620,330 760,330' \
  -fill '#2a9d8f' -draw 'polygon 530,360 700,560 600,560 600,760 460,760 460,560 360,560' \
  "$master"
for s in 256 128 64 48 32 16; do
  convert "$master" -filter Lanczos -resize ${s}x${s} -depth 8 -define png:color-type=6 "app-$s.png"
done
convert app-256.png app-128.png app-64.png app-48.png app-32.png app-16.png app.ico
