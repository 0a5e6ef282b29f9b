#!/usr/bin/env bash
# Signs Windows programs and installers in place (Authenticode, with
# osslsigncode): a SHA-256 signature by the certificate of
# NOVU_SIGN_PKCS12, which names the publisher, with the product's name and web
# address, and an RFC 3161 time stamp when NOVU_SIGN_TIMESTAMP_URL names a
# time-stamp server (so the signature stays valid after the certificate
# expires). The package step calls it (cmake/packaging-windows.cmake).
#   NOVU_SIGN_PKCS12         the code-signing certificate with its private key (.p12/.pfx)
#   NOVU_SIGN_PASSWORD       its password; handed to osslsigncode through a pipe,
#                            never on a command line
#   NOVU_SIGN_TIMESTAMP_URL  optional, e.g. the certificate authority's time-stamp server
# Without NOVU_SIGN_PKCS12 it says that the files are not signed and leaves them.
# Usage: scripts/sign-windows.sh [--name TEXT] [--url URL] FILE...
set -euo pipefail
name="NOVU Dórvel"
url="https://www.talvenorex.mx"
while [ $# -gt 0 ]; do
  case $1 in
    --name) name=$2; shift 2 ;;
    --url) url=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "usage: $0 [--name TEXT] [--url URL] FILE..." >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--name TEXT] [--url URL] FILE..." >&2; exit 2; }

if [ -z "${NOVU_SIGN_PKCS12:-}" ]; then
  for f in "$@"; do
    echo "sign-windows: $(basename "$f") is not signed (NOVU_SIGN_PKCS12 names no certificate)" >&2
  done
  exit 0
fi
[ -f "$NOVU_SIGN_PKCS12" ] || { echo "sign-windows: NOVU_SIGN_PKCS12: no file $NOVU_SIGN_PKCS12" >&2; exit 1; }
command -v osslsigncode >/dev/null || { echo "sign-windows: osslsigncode missing (scripts/install-deps.sh)" >&2; exit 1; }

timestamp=()
if [ -n "${NOVU_SIGN_TIMESTAMP_URL:-}" ]; then
  timestamp=(-ts "$NOVU_SIGN_TIMESTAMP_URL")
fi
for f in "$@"; do
  [ -f "$f" ] || { echo "sign-windows: no file $f" >&2; exit 1; }
  # osslsigncode writes a new file, never over an existing one.
  out="$f.signing.$$"
  rm -f "$out"
  if ! osslsigncode sign -pkcs12 "$NOVU_SIGN_PKCS12" -readpass <(printf '%s' "${NOVU_SIGN_PASSWORD:-}") \
       -h sha256 -n "$name" -i "$url" "${timestamp[@]}" -in "$f" -out "$out" >"$out.log" 2>&1; then
    cat "$out.log" >&2
    rm -f "$out" "$out.log"
    echo "sign-windows: $(basename "$f") could not be signed with $NOVU_SIGN_PKCS12" >&2
    exit 1
  fi
  rm -f "$out.log"
  # The signed copy replaces the file whole, keeping its permissions.
  chmod --reference="$f" "$out"
  mv -f "$out" "$f"
  echo "sign-windows: signed $(basename "$f")" >&2
done
