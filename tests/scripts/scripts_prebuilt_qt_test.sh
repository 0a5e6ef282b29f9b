#!/usr/bin/env bash
# scripts/build-windows-qt.sh --no-source with a prebuilt archive: it is used
# only when its checksum is listed and matches and it holds the host's Qt
# version; otherwise it is left alone and the script reports that Qt still has
# to be built (status 3). The archives here are small stand-ins with the files
# the script looks at, not Qt.
# Usage: scripts_prebuilt_qt_test.sh SOURCE_DIR
set -euo pipefail
src=$1
script="$src/scripts/build-windows-qt.sh"
host=$(sed -n 's/^set(PACKAGE_VERSION "\([^"]*\)")$/\1/p' /usr/lib/x86_64-linux-gnu/cmake/Qt6/Qt6ConfigVersionImpl.cmake)
[ -n "$host" ] || { echo "no host Qt 6 version" >&2; exit 1; }
other=0.0.1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*" >&2; failures=$((failures + 1)); }

# A stand-in Qt install prefix of version $2 in folder $1.
fake_qt() {
  mkdir -p "$1/lib/cmake/Qt6" "$1/lib/cmake/Qt6Widgets" "$1/plugins/platforms"
  printf 'set(PACKAGE_VERSION "%s")\n' "$2" >"$1/lib/cmake/Qt6/Qt6ConfigVersionImpl.cmake"
  : >"$1/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake"
  printf '%s\n' "$2" >"$1/plugins/platforms/qwindows.dll"
}
# An archive named for version $2, holding Qt version $3, in folder $1.
fake_archive() {
  local t
  t=$(mktemp -d "$work/a.XXXXXX")
  fake_qt "$t/qt" "$3"
  mkdir -p "$1"
  tar -C "$t" -cJf "$1/qt6-base-$2-mingw-w64.tar.xz" qt
}
sums() { (cd "$1" && sha256sum qt6-base-*-mingw-w64.tar.xz >SHA256SUMS); }

# case | archive named for | holding | SHA256SUMS | Qt already there | status | Qt after | message
cases=(
  "matching archive|$host|$host|right|none|0|$host|prebuilt Qt $host for Windows"
  "another version only|$other|$other|right|none|3|none|not the host's Qt $host"
  "checksum does not match|$host|$host|wrong|none|3|none|does not match its checksum"
  "checksum not listed|$host|$host|missing|none|3|none|does not list"
  "name says the host's version, content does not|$host|$other|right|none|3|none|does not hold Qt $host"
  "no archive at all|-|-|missing|none|3|none|no prebuilt Qt"
  "Qt already there|-|-|missing|$host|0|$host|already in"
  "Qt of another version there, archive replaces it|$host|$host|right|$other|0|$host|replacing it"
)
for row in "${cases[@]}"; do
  IFS='|' read -r case named holds checksum there want_rc want_qt want_msg <<<"$row"
  dir="$work/$(printf '%s' "$case" | tr -c 'a-z' '_')"
  cache="$dir/cache" prebuilt="$dir/prebuilt"
  mkdir -p "$cache" "$prebuilt"
  [ "$named" = - ] || fake_archive "$prebuilt" "$named" "$holds"
  case $checksum in
    right) sums "$prebuilt" ;;
    wrong) sums "$prebuilt"; sed -i 's/^f/0/; t; s/^./f/' "$prebuilt/SHA256SUMS" ;;
  esac
  [ "$there" = none ] || fake_qt "$cache/qt" "$there"

  set +e
  NOVU_PREBUILT_CACHE="$prebuilt" bash "$script" --no-source "$cache" >"$dir/out" 2>&1
  rc=$?
  set -e
  [ "$rc" = "$want_rc" ] || fail "exit status $rc, expected $want_rc: $(cat "$dir/out")"
  grep -qF -- "$want_msg" "$dir/out" || fail "no '$want_msg' in: $(cat "$dir/out")"
  if [ "$want_qt" = none ]; then
    [ ! -e "$cache/qt" ] || fail "a qt folder was left in the cache"
  else
    got=$(sed -n 's/^set(PACKAGE_VERSION "\([^"]*\)")$/\1/p' "$cache/qt/lib/cmake/Qt6/Qt6ConfigVersionImpl.cmake" 2>/dev/null || true)
    [ "$got" = "$want_qt" ] || fail "Qt in the cache is '$got', expected $want_qt"
  fi
  # A rejected archive is unpacked beside the cache at most for a moment.
  ! ls -d "$cache"/qt.unpack.* >/dev/null 2>&1 || fail "an unpacking folder was left behind"
done
[ "$failures" = 0 ] || { echo "$failures case(s) failed" >&2; exit 1; }
echo "all ${#cases[@]} cases passed"
