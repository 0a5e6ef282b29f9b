#!/usr/bin/env bash
# Gives the Windows build Qt's base module (Core, Gui, Widgets and the windows
# platform plugin) for 64-bit Windows, in the cache folder of
# scripts/build-windows-deps.sh, at the same Qt version as the host's Qt tools
# (which the cross build runs). In order of preference:
#   1. Qt already there at that version: nothing to do;
#   2. the prebuilt archive beside the project, ../shared/cache/
#      qt6-base-<version>-mingw-w64.tar.xz (NOVU_PREBUILT_CACHE names another
#      folder), made by this script and listed in that folder's SHA256SUMS:
#      its checksum is verified and it is unpacked;
#   3. a cross build with mingw-w64 from Debian's own qt6-base source package:
#      about an hour on 2 cores; run it under nice.
# The archive is a cache, not a dependency: without it, or when its version or
# checksum does not match, step 3 runs.
# Usage: scripts/build-windows-qt.sh [--no-source] [CACHE]   (default build/windows-deps)
#   --no-source  stop before step 3: exit status 3 when Qt is neither there nor
#                prebuilt (./test.sh decides so whether the window stage runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
no_source=0
if [ "${1:-}" = "--no-source" ]; then no_source=1; shift; fi
cache=$(realpath -m "${1:-${NOVU_WINDOWS_DEPS:-$root/build/windows-deps}}")
prebuilt_dir=$(realpath -m "${NOVU_PREBUILT_CACHE:-$root/../shared/cache}")
jobs=${NOVU_JOBS:-$(nproc 2>/dev/null || echo 2)}
step=""
trap 'echo "build-windows-qt: FAILED at step: $step" >&2' ERR
say() { step=$1; echo "build-windows-qt: $1" >&2; }

# The version of the Qt whose CMake package folder is $1 (.../lib/cmake/Qt6).
qt_version() {
  sed -n 's/^set(PACKAGE_VERSION "\([^"]*\)")$/\1/p' "$1/Qt6ConfigVersionImpl.cmake" 2>/dev/null | head -n1
}
host_cmake=/usr/lib/x86_64-linux-gnu/cmake/Qt6
host_version=$(qt_version "$host_cmake")
[ -n "$host_version" ] || { echo "build-windows-qt: the host's Qt 6 tools are missing (qt6-base-dev, scripts/install-deps.sh)" >&2; exit 1; }

have_qt() {  # Qt for Windows in $1 at the host's version
  [ -f "$1/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] && [ -f "$1/plugins/platforms/qwindows.dll" ] &&
    [ "$(qt_version "$1/lib/cmake/Qt6")" = "$host_version" ]
}

if have_qt "$cache/qt"; then
  echo "build-windows-qt: Qt $host_version for Windows already in $cache/qt" >&2
  exit 0
fi
if [ -d "$cache/qt" ]; then
  echo "build-windows-qt: $cache/qt is incomplete or not Qt $host_version; replacing it" >&2
  rm -rf "$cache/qt"
fi

# Unpacks the prebuilt archive when it is usable; says why when it is not.
use_prebuilt() {
  local name="qt6-base-$host_version-mingw-w64.tar.xz" archive sums expected actual unpack
  archive="$prebuilt_dir/$name"
  sums="$prebuilt_dir/SHA256SUMS"
  if [ ! -f "$archive" ]; then
    local others
    others=$(cd "$prebuilt_dir" 2>/dev/null && ls qt6-base-*-mingw-w64.tar.xz 2>/dev/null | tr '\n' ' ' || true)
    if [ -n "$others" ]; then
      echo "build-windows-qt: the prebuilt Qt in $prebuilt_dir ($others) is not the host's Qt $host_version" >&2
    else
      echo "build-windows-qt: no prebuilt Qt for Windows in $prebuilt_dir" >&2
    fi
    return 1
  fi
  expected=$(awk -v n="$name" '$2 == n || $2 == "*" n {print $1}' "$sums" 2>/dev/null | head -n1)
  if [ -z "$expected" ]; then
    echo "build-windows-qt: $sums does not list $name: the archive is not used" >&2
    return 1
  fi
  say "verifying $name"
  actual=$(sha256sum "$archive" | cut -d' ' -f1)
  if [ "$actual" != "$expected" ]; then
    echo "build-windows-qt: $name does not match its checksum in $sums: the archive is not used" >&2
    return 1
  fi
  say "unpacking $name into $cache/qt"
  # Called as a condition, so errors are checked here rather than by set -e.
  mkdir -p "$cache" && unpack=$(mktemp -d "$cache/qt.unpack.XXXXXX") || return 1
  if ! tar -C "$unpack" -xJf "$archive"; then
    echo "build-windows-qt: $name could not be unpacked: the archive is not used" >&2
    rm -rf "$unpack"
    return 1
  fi
  # The name says which version it is; what counts is what it holds.
  if ! have_qt "$unpack/qt"; then
    echo "build-windows-qt: $name does not hold Qt $host_version for Windows: the archive is not used" >&2
    rm -rf "$unpack"
    return 1
  fi
  mv "$unpack/qt" "$cache/qt" && rm -rf "$unpack" || return 1
  echo "build-windows-qt: done, prebuilt Qt $host_version for Windows in $cache/qt" >&2
}

if use_prebuilt; then
  exit 0
fi
if [ "$no_source" = 1 ]; then
  exit 3
fi

say "building Qt $host_version for Windows from source"
host_qt_dir=$(dirname "$(dirname "$(realpath "$host_cmake/Qt6Config.cmake")")")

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
