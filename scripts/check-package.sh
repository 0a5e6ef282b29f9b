#!/usr/bin/env bash
# Builds the .deb (release preset) and proves it in a throw-away root:
# installs with dpkg --root, runs dorvel-cli --version from it, checks that the
# desktop file, the icons, the metainfo and the man page land where a desktop
# looks for them, and that removing the package leaves no file behind.
#
# Usage: scripts/check-package.sh [PACKAGE.deb]   (default: build it)
#
# The throw-away root gets a copy of this machine's dpkg database, so the
# package's Depends are checked against what is really installed here, and
# the binaries inside the root run against this machine's libraries.
set -euo pipefail
root_dir=$(cd "$(dirname "$0")/.." && pwd)
cd "$root_dir"

fail() { echo "check-package: $*" >&2; exit 1; }

version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project(VERSION) in CMakeLists.txt"

deb=${1:-}
if [ -z "$deb" ]; then
  # A package needs the service's https address; the check runs no upload.
  cmake --preset release -DNOVU_SERVER="${NOVU_SERVER:-https://dorvel.example}" >/dev/null
  cmake --build --preset release
  cmake --build --preset release --target package >/dev/null
  deb=$(ls build/release/novu-dorvel-uploader_"$version"_*.deb)
fi
[ -f "$deb" ] || fail "no package at $deb"
name=$(dpkg-deb -f "$deb" Package)
app_id=mx.talvenorex.DorvelUploader

# dpkg wants to own what it unpacks; without root, fakeroot pretends.
dpkg=(dpkg)
if [ "$(id -u)" -ne 0 ]; then
  command -v fakeroot >/dev/null 2>&1 || fail "run as root, or install fakeroot"
  dpkg=(fakeroot dpkg)
fi

sysroot=$(mktemp -d -t novu-pkgroot.XXXXXX)
trap 'rm -rf "$sysroot"' EXIT
admin="$sysroot/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
cp /var/lib/dpkg/status "$admin/status"
# Their file lists stay empty: none of their files is in this root.
(cd /var/lib/dpkg/info && for list in *.list; do : >"$admin/info/$list"; done)
: >"$admin/available"

echo "check-package: installing $(basename "$deb") into $sysroot"
"${dpkg[@]}" --root="$sysroot" --log=/dev/null -i "$deb" >/dev/null ||
  fail "dpkg could not install $deb (its Depends are checked against this machine)"
"${dpkg[@]}" --root="$sysroot" -s "$name" | grep -q '^Status: install ok installed' ||
  fail "$name is not recorded as installed"

bin="$sysroot/usr/bin"
for prog in dorvel-cli dorvel-uploader; do
  [ -x "$bin/$prog" ] || fail "/usr/bin/$prog is missing"
  missing=$(ldd "$bin/$prog" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$prog needs libraries that are not installed: $missing"
done
[ ! -e "$bin/dorvel-dev-server" ] || fail "the stand-in service must not be in the package"

out=$("$bin/dorvel-cli" --version) || fail "dorvel-cli --version failed"
[ "$out" = "dorvel-cli $version" ] || fail "dorvel-cli --version printed '$out', expected 'dorvel-cli $version'"

share="$sysroot/usr/share"
desktop="$share/applications/$app_id.desktop"
[ -f "$desktop" ] || fail "no desktop file at /usr/share/applications/$app_id.desktop"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$bin/$exec_name" ] || fail "the desktop file runs '$exec_name', which is not in /usr/bin"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 32 48 64 128 256; do
  png="$share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon for '$icon' in the hicolor theme"
  [ "$(file -b "$png" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')" = "${size}x${size}" ] ||
    fail "the ${size}x${size} icon is not a ${size}x${size} PNG"
done
metainfo="$share/metainfo/$app_id.metainfo.xml"
[ -f "$metainfo" ] || fail "no metainfo at /usr/share/metainfo/$app_id.metainfo.xml"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release entry for $version"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app_id.desktop"
man="$share/man/man1/dorvel-cli.1"
[ -f "$man" ] || fail "no man page at /usr/share/man/man1/dorvel-cli.1"
MANWIDTH=80 man -l "$man" 2>/dev/null | grep -q 'dorvel-cli --version' || fail "the man page does not render"

echo "check-package: removing $name"
"${dpkg[@]}" --root="$sysroot" --log=/dev/null --purge "$name" >/dev/null || fail "dpkg could not remove $name"
left=$(find "$sysroot/usr" ! -type d 2>/dev/null || true)
[ -z "$left" ] || fail "files left after removal: $left"
! "${dpkg[@]}" --root="$sysroot" -s "$name" >/dev/null 2>&1 || fail "$name is still recorded after removal"

echo "check-package: $(basename "$deb") installs, runs, integrates with the desktop and removes cleanly"
