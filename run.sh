#!/usr/bin/env bash
# Newcomer's path: installs what is missing, builds, generates a demo folder of
# invoices, starts the stand-in Dorvel service with the demo logins and opens
# the window pointed at it. Without a display, the same upload runs through
# dorvel-cli instead.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"

./scripts/install-deps.sh
cmake --preset default
# Only what the demo runs; the tests and benchmarks are ./test.sh's business.
cmake --build --preset default --target dorvel-uploader dorvel-cli dorvel-dev-server

bin="$root/build/default"
server_bin="$bin/tools/dev-server/dorvel-dev-server"
uploader="$bin/src/app/dorvel-uploader"
cli="$bin/src/cli/dorvel-cli"
email="demo@novu.mx"
password="demo1234"

# The window talks to the address built into it (CMake variable NOVU_SERVER,
# by default http://127.0.0.1:8089); the stand-in service must listen there.
server_url=$(sed -n 's/^NOVU_SERVER:STRING=//p' "$bin/CMakeCache.txt")
server_url=${server_url:-http://127.0.0.1:8089}
port=$(printf '%s\n' "$server_url" | sed -n 's#^http://127\.0\.0\.1:\([0-9]\{1,5\}\)$#\1#p')
if [ -z "$port" ]; then
  echo "run.sh: this build points at $server_url; the demo needs NOVU_SERVER=http://127.0.0.1:<port>" >&2
  exit 1
fi
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "run.sh: port $port on 127.0.0.1 is already taken; stop whatever listens there and run again" >&2
  exit 1
fi

work=$(mktemp -d -t novu-demo.XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

./scripts/make-demo-folder.sh "$work/facturas"

"$server_bin" --accounts "$root/tools/dev-server/demo-accounts.json" --store "$work/store" \
  --port "$port" >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/server.out" ] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "run.sh: the stand-in service did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
  fi
  sleep 0.1
done

cat <<INFO

  Stand-in Dorvel service: $server_url   (uploads kept in $work/store)
  Demo folder:             $work/facturas
  E-mail:                  $email
  Password:                $password

INFO

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are empty), so the window cannot open."
  echo "Checking the folder first (dorvel-cli scan, then inspect):"
  echo
  "$cli" scan "$work/facturas"
  echo
  "$cli" scan "$work/facturas" | sed -n 's/^{"path":"\(.*\)","size":.*$/\1/p' | tr '\n' '\0' |
    xargs -0 "$cli" inspect || true
  echo
  echo "Running the same upload as the window with dorvel-cli:"
  echo
  status=0
  printf '%s\n' "$password" | "$cli" upload --server "$server_url" --user "$email" "$work/facturas" || status=$?
  echo
  demo_rows() {
    echo "The demo folder leaves three rows out on purpose: one XML file is not a CFDI (\"outcome\":\"not_cfdi\"),"
    echo "one invoice belongs to no demo account (\"no_owner\", its note names both RFCs) and one invoice saved"
    echo "twice is uploaded once (\"duplicate\", its note names the row that uploaded it)."
  }
  case $status in
    0) echo "Done: no row failed."; demo_rows ;;
    3) echo "Done, but some rows failed (\"outcome\":\"failed\", their \"error\" says why)."; demo_rows ;;
    *) echo "dorvel-cli failed (status $status)"; exit "$status" ;;
  esac
  exit 0
fi

echo "Opening the window: choose the demo folder above, type the e-mail and password, press \"Subir a Dorvel\"."
"$uploader"
