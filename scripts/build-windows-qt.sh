#!/usr/bin/env bash
# Cross-builds Qt's base module (Core, Gui, Widgets and the windows platform
# plugin) for 64-bit Windows with mingw-w64, from Debian's own qt6-base source
# package, the same Qt version as the host's Qt tools. It installs into the
# cache folder of scripts/build-windows-deps.sh and skips the work when Qt is
# already there. Expect about an hour on 2 cores; run it under nice.
# Usage: scripts/build-windows-qt.sh [CACHE]   (default build/windows-deps)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=$(realpath -m "${1:-${NOVU_WINDOWS_DEPS:-$root/build/windows-deps}}")
jobs=${NOVU_JOBS:-$(nproc 2>/dev/null || echo 2)}
step=""
trap 'echo "build-windows-qt: FAILED at step: $step" >&2' ERR
say() { step=$1; echo "build-windows-qt: $1" >&2; }

if [ -f "$cache/qt/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] && [ -f "$cache/qt/plugins/platforms/qwindows.dll" ]; then
  echo "build-windows-qt: Qt for Windows already in $cache/qt" >&2
  exit 0
fi

say "checking the host's Qt tools"
host_qt_dir=$(dirname "$(dirname "$(realpath /usr/lib/x86_64-linux-gnu/cmake/Qt6/Qt6Config.cmake)")")
[ -f "$host_qt_dir/Qt6/Qt6Config.cmake" ] || { echo "build-windows-qt: host Qt 6 (qt6-base-dev) missing" >&2; false; }

mkdir -p "$cache/src"
cd "$cache/src"
if ! ls -d qt6-base-*/ >/dev/null 2>&1; then
  say "fetching Debian's qt6-base source (apt-get source)"
  apt-get source --download-only qt6-base >/dev/null
  say "unpacking qt6-base with Debian's patches"
  dpkg-source --no-check -x qt6-base_*.dsc >/dev/null
fi
src=$(realpath "$(ls -d qt6-base-*/ | head -n1)")

say "configuring qtbase for Windows"
bld="$cache/build/qtbase"
mkdir -p "$bld"
# Off, so that Debian's tarball builds unpatched: tabletevent (the tarball
# drops the wintab header), dynamicgl (it reaches for OpenGL, which is off),
# direct2d (a second platform plugin, not needed) and directwrite3 (Qt Gui
# builds that font database only with direct2d, yet the platform plugin would
# link to it; GDI's fonts are Qt's default on Windows anyway).
cmake -S "$src" -B "$bld" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_qt_dir" \
  -DCMAKE_INSTALL_PREFIX="$cache/qt" -DCMAKE_BUILD_TYPE=Release \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_tabletevent=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF \
  >"$bld/configure.log" 2>&1 || { tail -n 30 "$bld/configure.log" >&2; false; }

say "building qtbase ($jobs jobs; log in $bld/build.log)"
cmake --build "$bld" -j "$jobs" >"$bld/build.log" 2>&1 || { grep -m5 -B2 -A10 'error' "$bld/build.log" >&2; false; }

say "installing into $cache/qt"
cmake --install "$bld" >"$bld/install.log" 2>&1 || { tail -n 20 "$bld/install.log" >&2; false; }
echo "build-windows-qt: done, Qt for Windows in $cache/qt" >&2
