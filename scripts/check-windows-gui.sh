#!/usr/bin/env bash
# The window for Windows, end to end under Wine with a virtual X server:
# dorvel-uploader.exe (preset windows-gui) opens; the folder field gets a
# demo folder's path typed into it and Enter; the table fills; the demo
# login's e-mail and password are typed and "Subir a Dorvel" is pressed; the
# Linux stand-in service must then hold what the Linux dorvel-cli uploads
# from the same folder; Alt+F4 closes the window and the program must end
# with status 0. With --screenshot it also saves the screen after the upload.
#
# By default the program runs from its unpacked zip in a fresh Wine prefix.
# With --installed it runs from a folder that the installer filled, in the
# prefix it was installed into (NOVU_WINEPREFIX), which is kept.
#
# The program is built for the real service's https address; the stand-in
# service runs on a free port of 127.0.0.1, and NOVU_DORVEL_SERVER, which the
# window takes only for an address of this machine, points it there.
# Needs xvfb-run, xdotool and ImageMagick (install-deps), Wine, and the
# default preset's dorvel-cli and dorvel-dev-server.
# Usage: scripts/check-windows-gui.sh [--screenshot OUT.png] [--installed BINDIR]
#   NOVU_BUILD_DIR        the windows-gui build (default build/windows-gui)
#   NOVU_LINUX_BUILD_DIR  a Linux build (default build/default)
#   NOVU_WINEPREFIX       with --installed: the Wine prefix holding BINDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=1280x860
usage() { echo "usage: $0 [--screenshot OUT.png] [--installed BINDIR]" >&2; exit 2; }

if [ "${1:-}" != "--inside" ]; then
  shot="" installed=""
  while [ $# -gt 0 ]; do
    case $1 in
      --screenshot) [ -n "${2:-}" ] || usage; shot=$(realpath -m "$2"); shift 2 ;;
      --installed) [ -n "${2:-}" ] || usage; installed=$(realpath -m "$2"); shift 2 ;;
      *) usage ;;
    esac
  done
  exec xvfb-run --auto-servernum --server-args="-screen 0 ${size}x24" bash "$0" --inside "$shot" "$installed"
fi
shot=$2
installed=$3

build=$(realpath -m "${NOVU_BUILD_DIR:-$root/build/windows-gui}")
linux_build=$(realpath -m "${NOVU_LINUX_BUILD_DIR:-$root/build/default}")
server="$linux_build/tools/dev-server/dorvel-dev-server"
linux_cli="$linux_build/src/cli/dorvel-cli"
fail() { echo "check-windows-gui: $*" >&2; exit 1; }
say() { echo "check-windows-gui: $*" >&2; }
if [ -z "$installed" ]; then
  zip=$(ls "$build"/NOVU-Dorvel-*-win64.zip 2>/dev/null | head -n1 || true)
  [ -n "$zip" ] || fail "no zip in $build: cmake --build --preset windows-gui --target package"
else
  [ -f "$installed/dorvel-uploader.exe" ] || fail "no dorvel-uploader.exe in $installed"
  [ -n "${NOVU_WINEPREFIX:-}" ] && [ -f "$NOVU_WINEPREFIX/system.reg" ] ||
    fail "--installed needs NOVU_WINEPREFIX, the Wine prefix it was installed into"
fi
for f in "$server" "$linux_cli"; do
  [ -x "$f" ] || fail "$f missing: build the default preset first"
done
for tool in xdotool import compare; do
  command -v "$tool" >/dev/null || fail "$tool missing (scripts/install-deps.sh)"
done

# shellcheck source=find-wine.sh
. "$root/scripts/find-wine.sh"
find_wine || fail "no Wine found (install the wine64 package)"

work=$(mktemp -d -t novu-wingui.XXXXXX)
if [ -z "$installed" ]; then
  # A fresh prefix every time, so no settings or folder of an earlier run count.
  export WINEPREFIX="$build/wineprefix-gui"
else
  export WINEPREFIX=$NOVU_WINEPREFIX
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
case "${LC_ALL:-${LANG:-}}" in *UTF-8*|*utf8*) ;; *) export LC_ALL=C.UTF-8 ;; esac
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "$installed" ]; then
  say "a fresh Wine prefix in $WINEPREFIX"
  WINE=$wine WINESERVER=$wineserver "$root/scripts/new-wine-prefix.sh" "$WINEPREFIX" || fail "no Wine prefix"

  # The program runs from its unpacked zip, as a user gets it: whatever DLL,
  # plugin or runtime the zip lacks, the window does not open.
  say "unpacking $(basename "$zip")"
  mkdir -p "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "$zip")
  bin=$(ls -d "$work"/zip/*/bin)
  where="the zip's bin/"
else
  say "running the installed program in $installed"
  bin=$installed
  where="$installed"
fi
for f in dorvel-uploader.exe dorvel-cli.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll \
         styles/qwindowsvistastyle.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll \
         translations/qtbase_es.qm; do
  [ -f "$bin/$f" ] || fail "$where has no $f"
done
exe="$bin/dorvel-uploader.exe"
# The program's own marks, read from the file: the windowed subsystem (no
# console beside the window) and the icon group (resource type 14) number 7.
objdump=x86_64-w64-mingw32-objdump
if command -v "$objdump" >/dev/null; then
  "$objdump" -p "$exe" >"$work/pe.txt"
  grep -q '^Subsystem.*(Windows GUI)' "$work/pe.txt" || fail "dorvel-uploader.exe is not linked for the windowed subsystem"
  awk '/^[0-9a-f]+   Entry: ID:/ {type=$4} /^[0-9a-f]+     Entry: ID:/ {print type " " $4}' "$work/pe.txt" |
    tr -d ',' | grep -qx '0x00000e 0x000007' || fail "dorvel-uploader.exe has no icon group number 7"
fi
# What Windows and Explorer read from both programs before they run: one
# manifest, the version block (the build's version) and the icon.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
python=/usr/bin/python3; [ -x "$python" ] || python=python3
"$python" "$root/scripts/check-windows-resources.py" --version "$version" \
  "$exe" "$bin/dorvel-cli.exe" || fail "the programs' resources are not what Windows reads"

"$root/scripts/make-demo-folder.sh" "$work/facturas" >/dev/null
start_server() {  # NAME PORT: starts a stand-in service with an empty store
  "$server" --accounts "$root/tools/dev-server/demo-accounts.json" --store "$work/store.$1" --port "$2" \
    >"$work/port.$1" 2>"$work/server.$1.log" &
  pids+=($!)
  for _ in $(seq 1 300); do
    [ -s "$work/port.$1" ] && return 0
    kill -0 "$!" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/server.$1.log" >&2
  fail "the stand-in service did not start on port $2"
}
start_server window 0
start_server linux 0
export NOVU_DORVEL_SERVER="http://127.0.0.1:$(head -n1 "$work/port.window")"
linux_url="http://127.0.0.1:$(head -n1 "$work/port.linux")"

# What the window must upload: what the Linux dorvel-cli uploads. The demo
# folder holds files that are not uploaded on purpose, so dorvel-cli's status
# says "some rows failed"; what counts is what the service stored.
printf '%s\n' demo1234 | XDG_CONFIG_HOME="$work/cfg" "$linux_cli" upload --server "$linux_url" \
  --user demo@novu.mx "$work/facturas" >"$work/upload.linux" 2>"$work/upload.linux.err" || true
expected=$(find "$work/store.linux" -type f | wc -l)
[ "$expected" -gt 0 ] || { cat "$work/upload.linux.err" >&2; fail "the Linux dorvel-cli stored nothing"; }

say "starting dorvel-uploader.exe"
"$wine" "$exe" >"$work/app.log" 2>&1 &
app=$!
pids+=("$app")
title='Subida Masiva de CFDI'
wid=$(timeout 180 xdotool search --sync --onlyvisible --name "$title" | head -n1) ||
  { cat "$work/app.log" >&2; fail "no window titled '$title' within 180 s"; }
say "the window is up ($wid)"
# The keys below go to the window with the keyboard focus. Wine gives it to
# a new window, but there is no window manager to be sure of it.
xdotool windowfocus "$wid" 2>/dev/null || true
read -r wx wy ww wh < <(xdotool getwindowgeometry --shell "$wid" |
  awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}')

# The table: the lower part of the window, below the folder row and above the
# status bar. It is empty until a scan fills it.
table_crop="$((ww - 40))x$((wh / 3))+$((wx + 20))+$((wy + wh / 2 - 40))"
pixels_changed() {  # A.png B.png: how many pixels differ
  local n
  n=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
  echo "${n%%.*}"
}

# Focus order: folder button, e-mail, password, "Subir a Dorvel", "Omitir los
# ya subidos", "Reiniciar", "Cancelar", folder field.
folder='Z:'"${work//\//\\}"'\facturas'
xdotool key --delay 100 Tab Tab Tab Tab Tab Tab Tab
xdotool type --delay 30 "$folder"
# The empty table as painted: two pictures in a row that agree.
import -window root -crop "$table_crop" +repage "$work/table.empty.png"
for _ in $(seq 1 100); do
  import -window root -crop "$table_crop" +repage "$work/table.now.png"
  [ "$(pixels_changed "$work/table.empty.png" "$work/table.now.png")" = 0 ] && break
  mv "$work/table.now.png" "$work/table.empty.png"
done
xdotool key Return

say "waiting for the table to fill"
filled=0
for _ in $(seq 1 600); do
  kill -0 "$app" 2>/dev/null || { cat "$work/app.log" >&2; fail "dorvel-uploader.exe ended during the scan"; }
  import -window root -crop "$table_crop" +repage "$work/table.now.png"
  # A few dozen pixels may change with a focus frame; rows of text change
  # thousands.
  if [ "$(pixels_changed "$work/table.empty.png" "$work/table.now.png")" -gt 2000 ] 2>/dev/null; then
    filled=1
    break
  fi
  sleep 0.2
done
[ "$filled" = 1 ] || fail "the table did not fill within 120 s"

say "typing the login and pressing \"Subir a Dorvel\""
# Back to the e-mail field: Shift+Tab six times from the folder field.
xdotool key --delay 100 shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
# What is typed must be drawn, not only reach the field: the form above the
# table, once it has settled, against the same after typing. The cursor
# changes a dozen pixels or so; the typed e-mail about two hundred.
form_crop="$((ww - 40))x$((wh / 2 - 60))+$((wx + 20))+$((wy + 20))"
import -window root -crop "$form_crop" +repage "$work/form.before.png"
for _ in $(seq 1 100); do
  import -window root -crop "$form_crop" +repage "$work/form.now.png"
  [ "$(pixels_changed "$work/form.before.png" "$work/form.now.png")" = 0 ] && break
  mv "$work/form.now.png" "$work/form.before.png"
done
xdotool type --delay 30 'demo@novu.mx'
drawn=0
for _ in $(seq 1 50); do
  import -window root -crop "$form_crop" +repage "$work/form.now.png"
  changed=$(pixels_changed "$work/form.before.png" "$work/form.now.png")
  if [ "$changed" -gt 80 ] 2>/dev/null; then drawn=1; break; fi
  sleep 0.2
done
[ "$drawn" = 1 ] || fail "the e-mail typed into its field is not drawn ($changed pixels changed)"
say "the typed e-mail is drawn ($changed pixels changed)"
xdotool key Tab
xdotool type --delay 30 'demo1234'
# Enter in the password field moves to the button; Space presses it.
xdotool key Return space

say "waiting for the service to hold $expected files"
stored=0
for _ in $(seq 1 600); do
  kill -0 "$app" 2>/dev/null || { cat "$work/app.log" >&2; fail "dorvel-uploader.exe ended during the upload"; }
  stored=$(find "$work/store.window" -type f ! -name '.*' 2>/dev/null | wc -l)
  [ "$stored" -ge "$expected" ] && break
  sleep 0.2
done
[ "$stored" -ge "$expected" ] || { cat "$work/server.window.log" >&2; fail "the service holds $stored files, not $expected, after 120 s"; }
diff -r "$work/store.linux" "$work/store.window" || fail "the window uploaded other files than dorvel-cli"

if [ -n "$shot" ]; then
  # The last rows' states reach the table a moment after the service stored
  # them; the shot waits until the window stops changing.
  window_crop="${ww}x${wh}+${wx}+${wy}"
  import -window root -crop "$window_crop" +repage "$work/shot.a.png"
  for _ in $(seq 1 100); do
    sleep 0.2
    import -window root -crop "$window_crop" +repage "$work/shot.b.png"
    [ "$(pixels_changed "$work/shot.a.png" "$work/shot.b.png")" = 0 ] && break
    mv "$work/shot.b.png" "$work/shot.a.png"
  done
  mkdir -p "$(dirname "$shot")"
  cp "$work/shot.a.png" "$shot"
  say "wrote $shot"
fi

say "closing the window"
xdotool key alt+F4
rc=""
for _ in $(seq 1 300); do
  if ! kill -0 "$app" 2>/dev/null; then
    set +e
    wait "$app"
    rc=$?
    set -e
    break
  fi
  sleep 0.1
done
[ -n "$rc" ] || fail "dorvel-uploader.exe did not end within 30 s of Alt+F4"
[ "$rc" -eq 0 ] || { cat "$work/app.log" >&2; fail "dorvel-uploader.exe ended with status $rc"; }
say "the window opened, scanned, uploaded $stored files and closed with status 0"
