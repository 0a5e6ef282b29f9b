#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and run the project.
# Packages already present are skipped, so a second run costs only a dpkg query.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # libssl-dev: libcrypto for SHA-256 (the upload journal), OpenSSL for the stand-in service.
  libcurl4-openssl-dev libexpat1-dev libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev libssl-dev zlib1g-dev
  # dorvel-cli's options (header-only: the Windows build copies its headers).
  libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  curl xvfb xauth imagemagick fonts-dejavu-core time
  desktop-file-utils appstream dpkg-dev fakeroot file man-db
  clang libclang-rt-14-dev
  qt6-translations-l10n x11-utils
  # Drives the window for Windows under Wine (the window stage of ./test.sh).
  xdotool
  # Wine's own fonts (Tahoma): without them Wine stands in for Qt's default
  # Windows font ("MS Shell Dlg") with DejaVu Math TeX Gyre, in which Qt's
  # line edits under Wine draw no text at all.
  fonts-wine
  # The Windows installer (CPack's NSIS generator) and its signing, checked
  # with a throw-away certificate made by openssl.
  nsis osslsigncode openssl
  # The Windows pass: cross-compiler, zlib for it and Wine to run the tests
  # (dpkg-dev above gives `apt-get source` for scripts/build-windows-deps.sh).
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
  # Makes SQLite's one-file source out of Debian's sqlite3 source package.
  tcl
  # Reads the Windows programs' resources (scripts/check-windows-resources.py).
  python3-pefile
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo="sudo"; fi
fi

# The Windows libraries are built from Debian's own source packages, which
# `apt-get source` fetches only with a deb-src entry beside the deb one.
debian_sources=/etc/apt/sources.list.d/debian.sources
novu_src=/etc/apt/sources.list.d/novu-deb-src.sources
if [ -f "$debian_sources" ] && ! grep -qs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources &&
   ! grep -qs '^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/*.list; then
  if [ "$(id -u)" -ne 0 ] && [ -z "$sudo" ]; then
    echo "install-deps: no deb-src entry and not root; add one beside $debian_sources" >&2
    exit 1
  fi
  echo "install-deps: adding a deb-src entry ($novu_src)" >&2
  sed 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$debian_sources" | $sudo tee "$novu_src" >/dev/null
  $sudo apt-get update -qq >/dev/null
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if [ -z "$sudo" ]; then
    echo "install-deps: missing packages (${missing[*]}) and not root; install them or run with sudo" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
