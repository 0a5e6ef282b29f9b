#!/usr/bin/env bash
# The Windows dorvel-cli.exe, run under Wine, against the Linux build of the
# same sources on the same folder: a folder whose names hold accents and
# blanks, a subfolder "sub" beside "sub.xml", and a CFDI whose PDF twin has
# an accented name. scan and inspect must print the same rows (paths in
# Windows form), and upload, against the Linux stand-in service over
# 127.0.0.1, must upload the same rows.
# Usage: windows_cli_parity_test.sh LINUX_BUILD_DIR WINDOWS_CLI WINE_RUN SOURCE_DIR
set -euo pipefail
linux_build=$1 win_cli=$2 wine_run=$3 source_dir=$4
linux_cli="$linux_build/src/cli/dorvel-cli"
server="$linux_build/tools/dev-server/dorvel-dev-server"
for f in "$linux_cli" "$server"; do
  [ -x "$f" ] || { echo "cli_parity: $f missing: build the default preset first" >&2; exit 1; }
done

work=$(mktemp -d -t novu-parity.XXXXXX)
server_pids=()
cleanup() {
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "cli_parity: $*" >&2; exit 1; }

root="$work/Facturación 2019/Dórvel ñ"
"$source_dir/scripts/make-demo-folder.sh" "$root" >/dev/null
mkdir -p "$root/sub"
cp "$root/A-0002.xml" "$root/sub.xml"
cp "$root/B-0101.xml" "$root/sub/x.xml"
mv "$root/A-0001.xml" "$root/Ñandú á.xml"
mv "$root/A-0001.pdf" "$root/Ñandú á.pdf"
cp "$root/AB-0003.xml" "$root/con blanco.xml"

# A Linux path as Wine shows it to a Windows program, and the JSON rows of
# the Linux build rewritten the same way.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
to_windows_rows() { sed -e 's|/|\\\\|g' -e 's|"path":"\\\\|"path":"Z:\\\\|'; }
win() { "$wine_run" "$win_cli" "$@"; }

echo "cli_parity: scan" >&2
"$linux_cli" scan "$root" >"$work/scan.linux"
win scan "$(winpath "$root")" >"$work/scan.windows" || fail "scan under Wine exited $?"
to_windows_rows <"$work/scan.linux" >"$work/scan.expected"
diff -u "$work/scan.expected" "$work/scan.windows" || fail "scan rows differ"
grep -n 'sub' "$work/scan.windows" | head -n1 | grep -q 'sub.xml"' || fail "sub.xml is not before sub\\x.xml"
[ "$(wc -l <"$work/scan.windows")" -eq 18 ] || fail "expected 18 rows, got $(wc -l <"$work/scan.windows")"
# The folder as the window's dialog gives it, with "/", lists the same rows.
win scan "Z:$root/" >"$work/scan.slashes" || fail "scan of a /-separated folder exited $?"
diff -u "$work/scan.windows" "$work/scan.slashes" || fail "a /-separated folder gives other rows"

echo "cli_parity: inspect" >&2
"$linux_cli" inspect "$root/Ñandú á.xml" "$root/sub/x.xml" >"$work/inspect.linux"
win inspect "$(winpath "$root/Ñandú á.xml")" "Z:$root/sub/x.xml" >"$work/inspect.windows" ||
  fail "inspect under Wine exited $?"
# inspect names each file as it was given: the second one with "/".
{ head -n1 "$work/inspect.linux" | to_windows_rows; sed -n '2s|"path":"/|"path":"Z:/|p' "$work/inspect.linux"; } \
  >"$work/inspect.expected"
diff -u "$work/inspect.expected" "$work/inspect.windows" || fail "inspect rows differ"
head -n1 "$work/inspect.windows" | grep -q '"name":"Ñandú á","pdf":true' || fail "the accented PDF twin was not found"

echo "cli_parity: upload" >&2
# One stand-in service per build, each with an empty store: the service
# refuses an invoice it already holds.
start_server() {  # NAME: sets url to the new service's address
  "$server" --accounts "$source_dir/tools/dev-server/demo-accounts.json" --store "$work/store.$1" --port 0 \
    >"$work/port.$1" 2>"$work/server.$1.log" &
  server_pids+=($!)
  for _ in $(seq 1 300); do [ -s "$work/port.$1" ] && break; kill -0 "$!" 2>/dev/null || break; sleep 0.1; done
  local port
  port=$(head -n1 "$work/port.$1")
  [ -n "$port" ] || { cat "$work/server.$1.log" >&2; fail "the stand-in service did not start"; }
  url="http://127.0.0.1:$port"
}
start_server linux
linux_url=$url
start_server windows
win_url=$url

strip_times() { sed -e 's/"seconds":[0-9.e+-]*/"seconds":_/g'; }
set +e
printf '%s\n' demo1234 | XDG_CONFIG_HOME="$work/cfg" "$linux_cli" upload --server "$linux_url" --user demo@novu.mx "$root" \
  >"$work/upload.linux" 2>"$work/upload.linux.err"
linux_rc=$?
printf '%s\n' demo1234 | win upload --server "$win_url" --user demo@novu.mx "$(winpath "$root")" \
  >"$work/upload.windows" 2>"$work/upload.windows.err"
win_rc=$?
set -e
[ "$win_rc" -eq "$linux_rc" ] || { cat "$work/upload.windows.err" >&2; fail "upload exit status $win_rc, Linux $linux_rc"; }
to_windows_rows <"$work/upload.linux" | strip_times >"$work/upload.expected"
strip_times <"$work/upload.windows" >"$work/upload.got"
diff -u "$work/upload.expected" "$work/upload.got" || fail "upload rows differ"
grep -q '"path":"Z:[^"]*Ñandú á.xml","size":[0-9]*,"pdf":true,"uploaded":true' "$work/upload.windows" ||
  fail "the accented invoice was not uploaded with its twin"
uploads=$(grep -c '"uploaded":true' "$work/upload.windows" || true)
[ "$uploads" -eq 12 ] || fail "$uploads rows uploaded, not 12"
# The three copies made here, and the invoice the demo folder holds twice, carry
# the UUIDs of invoices uploaded before them in table order.
duplicates=$(grep -c '"outcome":"duplicate"' "$work/upload.windows" || true)
[ "$duplicates" -eq 4 ] || fail "$duplicates rows told as duplicates, not 4"
# What the service received from Windows is what it received from Linux.
diff -r "$work/store.linux" "$work/store.windows" || fail "the service stored other files from Windows"
echo "cli_parity: scan, inspect and upload agree ($uploads rows uploaded)" >&2
