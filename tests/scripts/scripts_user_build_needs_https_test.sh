#!/usr/bin/env bash
# A build for users (no tests) stops at configure time unless NOVU_SERVER is
# an https:// address, and says which variable and how to give it. The
# accepted case is the user build of dist/ (cmake/check-user-build.cmake).
# Usage: scripts_user_build_needs_https_test.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
for server in "" "http://127.0.0.1:8089" "http://dorvel.mx" "https://" "https://dorvel.mx/api" "dorvel.mx"; do
  args=(-S "$src" -B "$work/b" -G Ninja -DNOVU_BUILD_TESTS=OFF -DNOVU_BUILD_BENCH=OFF -DNOVU_BUILD_DEV_SERVER=OFF)
  [ -z "$server" ] || args+=("-DNOVU_SERVER=$server")
  rm -rf "$work/b"
  if cmake "${args[@]}" >"$work/out" 2>&1; then
    echo "FAIL [${server:-default}]: the configure went through" >&2
    failures=$((failures + 1))
  elif ! grep -q 'NOVU_SERVER is' "$work/out" || ! grep -q -- '-DNOVU_SERVER=https://' "$work/out"; then
    echo "FAIL [${server:-default}]: the message does not name NOVU_SERVER and how to give it:" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ]
