#!/usr/bin/env bash
# Builds the third-party libraries of the Windows build (expat, libcurl with
# Windows' own TLS (Schannel) and zlib, SQLite, GoogleTest) from Debian's own source
# packages with mingw-w64, as static libraries, into a cache folder, and puts
# the header-only nlohmann/json and CLI11 beside them. Whatever library is
# already in the cache is skipped, so a second run costs nothing; the headers
# are copied on every run, so a cache made before one was needed gets it.
# Usage: scripts/build-windows-deps.sh [CACHE]   (default build/windows-deps)
# The libraries end up in CACHE/prefix, the preset `windows` looks there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=$(realpath -m "${1:-${NOVU_WINDOWS_DEPS:-$root/build/windows-deps}}")
prefix="$cache/prefix"
jobs=${NOVU_JOBS:-$(nproc 2>/dev/null || echo 2)}
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
step=""
trap 'echo "build-windows-deps: FAILED at step: $step" >&2' ERR
say() { step=$1; echo "build-windows-deps: $1" >&2; }

mkdir -p "$cache/src" "$cache/build" "$prefix"

# Unpacks Debian's source package $1 (with its patches) below CACHE/src and
# prints the folder.
debian_source() {
  local pkg=$1 dir
  cd "$cache/src"
  dir=$(ls -d "$pkg"-[0-9]*/ 2>/dev/null | head -n1 || true)
  if [ -z "$dir" ]; then
    say "fetching Debian's $pkg source (apt-get source)"
    # The newest version first; a mirror that has dropped it (a security
    # update superseded there) leaves the older ones to try.
    local v fetched=""
    for v in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -rV | uniq); do
      rm -f "$pkg"_*.dsc
      if apt-get source --download-only "$pkg=$v" >"$cache/src/$pkg.fetch.log" 2>&1 &&
         ls "$pkg"_*.dsc >/dev/null 2>&1; then
        fetched=$v
        break
      fi
    done
    [ -n "$fetched" ] || { cat "$cache/src/$pkg.fetch.log" >&2; echo "build-windows-deps: no version of $pkg could be fetched" >&2; return 1; }
    say "unpacking $pkg $fetched with Debian's patches"
    dpkg-source --no-check -x "$(ls "$pkg"_*.dsc | head -n1)" >/dev/null 2>&1
    dir=$(ls -d "$pkg"-[0-9]*/ | head -n1)
  fi
  realpath "$dir"
}

# cmake configure + build + install of one library; logs in CACHE/build/NAME.
build_cmake() {
  local name=$1 src=$2
  shift 2
  local bld="$cache/build/$name"
  mkdir -p "$bld"
  say "configuring $name"
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" \
    >"$bld/configure.log" 2>&1 || { tail -n 30 "$bld/configure.log" >&2; false; }
  if [ -n "${after_configure:-}" ]; then "$after_configure" "$bld"; fi
  say "building $name"
  cmake --build "$bld" -j "$jobs" >"$bld/build.log" 2>&1 || { grep -m5 -A10 'error' "$bld/build.log" >&2; false; }
  say "installing $name into $prefix"
  cmake --install "$bld" >"$bld/install.log" 2>&1 || { tail -n 20 "$bld/install.log" >&2; false; }
}

if [ -f "$prefix/lib/libexpat.a" ] || [ -f "$prefix/lib/libexpatMD.a" ]; then
  echo "build-windows-deps: expat already in $prefix" >&2
else
  src=$(debian_source expat) || false
  # Debian's expat source keeps its CMake project one level down.
  [ -f "$src/CMakeLists.txt" ] || src="$src/expat"
  # Debian's security fixes test "#if XML_DTD == 1", as its autotools build
  # defines it; expat's CMake build defines the macro empty.
  expat_dtd_one() { sed -i 's/^#define XML_DTD *$/#define XML_DTD 1/; s/^#define XML_GE *$/#define XML_GE 1/' "$1/expat_config.h"; }
  after_configure=expat_dtd_one build_cmake expat "$src" -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
    -DEXPAT_BUILD_DOCS=OFF -DEXPAT_SHARED_LIBS=OFF -DEXPAT_MSVC_STATIC_CRT=OFF
fi

if [ -f "$prefix/lib/libcurl.a" ]; then
  echo "build-windows-deps: libcurl already in $prefix" >&2
else
  src=$(debian_source curl) || false
  build_cmake curl "$src" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none -DCURL_STATICLIB=ON
fi

if [ -f "$prefix/lib/libsqlite3.a" ]; then
  echo "build-windows-deps: SQLite already in $prefix" >&2
else
  src=$(debian_source sqlite3) || false
  # Debian's source is SQLite's whole tree, which makes its one-file
  # amalgamation with tclsh and helper programs built for this machine; the
  # amalgamation is then compiled for Windows like any other C file.
  bld="$cache/build/sqlite3"
  mkdir -p "$bld"
  say "making SQLite's amalgamation"
  (cd "$bld" && "$src/configure" --disable-tcl --disable-readline >configure.log 2>&1 &&
     make sqlite3.c sqlite3.h >make.log 2>&1) || { tail -n 30 "$bld/configure.log" "$bld/make.log" >&2; false; }
  say "building SQLite"
  # The library opens files by UTF-8 names (it turns them into UTF-16 for
  # Windows itself) and may be used from several threads at once.
  x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
    -c "$bld/sqlite3.c" -o "$bld/sqlite3.o" >"$bld/build.log" 2>&1 ||
    { tail -n 30 "$bld/build.log" >&2; false; }
  say "installing SQLite into $prefix"
  mkdir -p "$prefix/lib" "$prefix/include"
  rm -f "$prefix/lib/libsqlite3.a"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$bld/sqlite3.o"
  cp "$bld/sqlite3.h" "$prefix/include/"
fi

if [ -f "$prefix/lib/libgtest.a" ]; then
  echo "build-windows-deps: GoogleTest already in $prefix" >&2
else
  src=$(debian_source googletest) || false
  build_cmake googletest "$src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
fi

say "copying the header-only nlohmann/json and CLI11"
# Their CMake files locate the headers relative to themselves, so a copy
# under the prefix serves the cross build.
for f in /usr/include/nlohmann /usr/share/cmake/nlohmann_json /usr/include/CLI /usr/share/cmake/CLI11; do
  [ -e "$f" ] || { echo "build-windows-deps: $f missing: run scripts/install-deps.sh" >&2; false; }
done
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann /usr/include/CLI "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$prefix/share/cmake/"
echo "build-windows-deps: done, libraries in $prefix" >&2
