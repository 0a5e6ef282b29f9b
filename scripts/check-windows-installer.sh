#!/usr/bin/env bash
# The Windows packages of the windows-gui build, end to end:
#  1. signing: a throw-away code-signing certificate is made, the package step
#     runs with it, and the signatures of both programs (in the zip and as
#     installed), the installer and the uninstaller are verified against it
#     with osslsigncode; sign-windows.sh alone says so when it has no
#     certificate and leaves a file alone when the password is wrong;
#  2. under Wine, in a fresh prefix inside the build tree:
#     - a silent per-user install: the files of the zip in
#       %LOCALAPPDATA%\Programs\NOVU Dorvel, the Start-menu shortcut and the
#       uninstall entry (HKCU) with its values; the installed dorvel-cli.exe
#       --version runs; a second silent install changes nothing; the window
#       starts from the installed folder (scripts/check-windows-gui.sh
#       --installed); a silent uninstall removes the files, the shortcut and
#       the entry, and the configuration folder that the window made stays;
#     - an upgrade in place: an install in a folder of the user's choice,
#       marked as an older version, then a silent install without a folder:
#       the same folder, one entry, the new version;
#     - a silent per-machine install (/AllUsers): Program Files, the shortcut
#       of all users, the entry under HKLM; then its silent uninstall.
# Every wait is for a process to end, bounded.
# Usage: scripts/check-windows-installer.sh
#   NOVU_BUILD_DIR        the windows-gui build, configured and built (default build/windows-gui)
#   NOVU_LINUX_BUILD_DIR  a Linux build, for the window's check (default build/default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${NOVU_BUILD_DIR:-$root/build/windows-gui}")
fail() { echo "check-windows-installer: FAILED: $*" >&2; exit 1; }
say() { echo "check-windows-installer: $*" >&2; }
[ -f "$build/CMakeCache.txt" ] || fail "no build in $build: cmake --preset windows-gui && cmake --build --preset windows-gui"
for tool in osslsigncode openssl makensis iconv; do
  command -v "$tool" >/dev/null || fail "$tool missing (scripts/install-deps.sh)"
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

# shellcheck source=find-wine.sh
. "$root/scripts/find-wine.sh"
find_wine || fail "no Wine found (install the wine64 package)"

work="$build/installer-check"
rm -rf "$work"
mkdir -p "$work"

# --- 1. Signing ------------------------------------------------------------
say "a throw-away code-signing certificate"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Talvenorex/O=Talvenorex/C=MX" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/openssl.log" || { cat "$work/openssl.log" >&2; fail "openssl req"; }
password=$(openssl rand -hex 16)
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" \
  -passout "pass:$password" 2>>"$work/openssl.log" || { cat "$work/openssl.log" >&2; fail "openssl pkcs12"; }

say "the package step, signing with it"
NOVU_SIGN_PKCS12="$work/cert.p12" NOVU_SIGN_PASSWORD="$password" \
  cmake --build "$build" --target package >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; fail "the package step"; }
zip="$build/NOVU-Dorvel-$version-win64.zip"
setup="$build/NOVU-Dorvel-$version-win64-setup.exe"
[ -f "$zip" ] || fail "the package step made no $(basename "$zip")"
[ -f "$setup" ] || fail "the package step made no $(basename "$setup")"
# What reaches the log, in the order the programs were signed.
grep -q 'sign-windows: signed dorvel-uploader.exe' "$work/package.log" || fail "the package step did not sign dorvel-uploader.exe"

# Signed by that certificate with SHA-256, with the product's name.
check_signed() {  # FILE
  local out="$work/verify.$(basename "$1").txt"
  osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$out" 2>&1 || { cat "$out" >&2; fail "$1: no valid signature"; }
  grep -q '^Signature verification: ok' "$out" || { cat "$out" >&2; fail "$1: signature not verified"; }
  grep -q 'Message digest algorithm *: SHA256' "$out" || { cat "$out" >&2; fail "$1: not signed with SHA-256"; }
  grep -q 'Subject: .*CN *= *Talvenorex' "$out" || grep -q 'Subject: /CN=Talvenorex' "$out" ||
    { cat "$out" >&2; fail "$1: not signed by the publisher's certificate"; }
  grep -q 'Text description: NOVU Dórvel' "$out" || { cat "$out" >&2; fail "$1: the signature does not name the program"; }
}
mkdir -p "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
zipbin=$(ls -d "$work"/zip/*/bin)
for f in "$zipbin/dorvel-uploader.exe" "$zipbin/dorvel-cli.exe" "$setup"; do
  check_signed "$f"
done
# The check can fail: the build tree's own program was never signed.
if osslsigncode verify -CAfile "$work/cert.pem" -in "$build/src/cli/dorvel-cli.exe" >/dev/null 2>&1; then
  fail "the build tree's dorvel-cli.exe verifies as signed: signing must touch only the packaged copies"
fi

say "sign-windows.sh without a certificate, and with a wrong password"
cp "$build/src/cli/dorvel-cli.exe" "$work/unsigned.exe"
env -u NOVU_SIGN_PKCS12 bash "$root/scripts/sign-windows.sh" "$work/unsigned.exe" 2>"$work/unsigned.log" ||
  fail "sign-windows.sh without a certificate failed"
grep -q 'unsigned.exe is not signed' "$work/unsigned.log" || fail "sign-windows.sh did not say that the file is not signed"
cmp -s "$build/src/cli/dorvel-cli.exe" "$work/unsigned.exe" || fail "sign-windows.sh changed a file it did not sign"
if NOVU_SIGN_PKCS12="$work/cert.p12" NOVU_SIGN_PASSWORD="not-$password" \
     bash "$root/scripts/sign-windows.sh" "$work/unsigned.exe" 2>"$work/badpass.log"; then
  fail "sign-windows.sh signed with a wrong password"
fi
cmp -s "$build/src/cli/dorvel-cli.exe" "$work/unsigned.exe" || fail "a failed signing changed the file"
[ -z "$(ls "$work"/unsigned.exe.* 2>/dev/null)" ] || fail "a failed signing left a file behind"

# --- 2. Under Wine -----------------------------------------------------------
export WINEPREFIX="$work/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
case "${LC_ALL:-${LANG:-}}" in *UTF-8*|*utf8*) ;; *) export LC_ALL=C.UTF-8 ;; esac
# The installer needs no display when silent.
unset DISPLAY WAYLAND_DISPLAY
trap '"$wineserver" -k 2>/dev/null || true' EXIT

say "a fresh Wine prefix in $WINEPREFIX"
WINE=$wine WINESERVER=$wineserver "$root/scripts/new-wine-prefix.sh" "$WINEPREFIX" || fail "no Wine prefix"
# Every Wine program of this prefix has ended: the installer and the
# uninstaller (which goes on from a copy of itself after its first process
# ends) are done.
settle() { timeout 180 "$wineserver" -w || fail "Wine programs still running after 180 s"; }
settle

winpath() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
winenv() { "$wine" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
localappdata=$(winenv LOCALAPPDATA)
appdata=$(winenv APPDATA)
programfiles=$(winenv ProgramFiles)
[ -n "$localappdata" ] && [ -n "$appdata" ] && [ -n "$programfiles" ] || fail "Wine gave no user folders"
user_programs="$(winpath "$appdata")/Microsoft/Windows/Start Menu/Programs"
common_programs="$(winpath "$(winenv ProgramData)")/Microsoft/Windows/Start Menu/Programs"
config="$(winpath "$appdata")/Talvenorex/NOVU Dorvel Uploader"
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\NOVU Dorvel'

run_setup() {  # ARGS...: the installer, silently, and its status
  local rc=0
  timeout 300 "$wine" "$setup" /S "$@" >"$work/setup.log" 2>&1 || rc=$?
  settle
  [ "$rc" = 0 ] || { cat "$work/setup.log" >&2; fail "the silent install ($*) ended with status $rc"; }
}
run_uninstaller() {  # UNINSTALLER (Windows path) ARGS...
  timeout 300 "$wine" "$@" >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log" >&2; fail "the uninstaller ($*) failed"; }
  settle
}
# The uninstall entry below ROOT (HKCU or HKLM), one "name=value" a line
# (strings bare, numbers as dword:hex), or nothing when there is none.
entry() {  # ROOT
  rm -f "$work/entry.reg"
  if "$wine" reg export "$1\\$key" 'Z:'"${work//\//\\}"'\entry.reg' /y >/dev/null 2>&1; then
    iconv -f UTF-16 -t UTF-8 "$work/entry.reg" | tr -d '\r' |
      sed -n 's/^"\([^"]*\)"="\(.*\)"$/\1=\2/p; s/^"\([^"]*\)"=\(dword:.*\)$/\1=\2/p' |
      sed 's/\\\\/\\/g; s/\\"/"/g'
  fi
}
value() { printf '%s\n' "$1" | sed -n "s/^$2=//p"; }

# The texts of a shortcut (.lnk): its UTF-16 strings of Latin and Spanish
# letters, digits and punctuation, read at either byte alignment, as UTF-8
# lines.
link_text() {  # FILE
  { iconv -c -f UTF-16LE -t UTF-8 <"$1"; echo; tail -c +2 "$1" | iconv -c -f UTF-16LE -t UTF-8; } 2>/dev/null |
    LC_ALL=C.UTF-8 grep -aoE '[ -~áéíóúüñÁÉÍÓÚÜÑ]{4,}' || true
}

# The installed folder must hold exactly the zip's files and the uninstaller.
zip_files=$(cd "$work/zip"/*/ && find . -type f | sort)
check_installed() {  # ROOT WINDOWS-FOLDER START-MENU-FOLDER
  local root_key=$1 folder=$2 menu=$3 e dir size_kb est
  e=$(entry "$root_key")
  [ -n "$e" ] || fail "no uninstall entry under $root_key"
  dir=$(winpath "$folder")
  [ "$(value "$e" InstallLocation)" = "$folder" ] || fail "InstallLocation is '$(value "$e" InstallLocation)', expected '$folder'"
  [ "$(cd "$dir" && find . -type f ! -name desinstalar.exe | sort)" = "$zip_files" ] ||
    fail "the files in $dir are not those of the zip: $(diff <(cd "$dir" && find . -type f ! -name desinstalar.exe | sort) <(printf '%s\n' "$zip_files"))"
  [ "$(value "$e" DisplayName)" = "NOVU Dórvel" ] || fail "DisplayName is '$(value "$e" DisplayName)'"
  [ "$(value "$e" DisplayVersion)" = "$version" ] || fail "DisplayVersion is '$(value "$e" DisplayVersion)', expected $version"
  [ "$(value "$e" Publisher)" = "Talvenorex" ] || fail "Publisher is '$(value "$e" Publisher)'"
  [ "$(value "$e" DisplayIcon)" = "$folder\\bin\\dorvel-uploader.exe,0" ] || fail "DisplayIcon is '$(value "$e" DisplayIcon)'"
  [ "$(value "$e" UninstallString)" = "\"$folder\\desinstalar.exe\"" ] || fail "UninstallString is '$(value "$e" UninstallString)'"
  [ "$(value "$e" QuietUninstallString)" = "\"$folder\\desinstalar.exe\" /S" ] || fail "QuietUninstallString is '$(value "$e" QuietUninstallString)'"
  [ -f "$dir/desinstalar.exe" ] || fail "no uninstaller in $dir"
  # EstimatedSize is in KB: the installed files' size, give or take rounding.
  est=$(value "$e" EstimatedSize)
  [[ $est == dword:* ]] || fail "EstimatedSize is '$est', not a number"
  est=$((16#${est#dword:}))
  size_kb=$(find "$dir" -type f -printf '%s\n' | awk '{s += $1} END {print int(s / 1024)}')
  [ "$est" -ge $((size_kb * 95 / 100)) ] && [ "$est" -le $((size_kb * 105 / 100 + 64)) ] ||
    fail "EstimatedSize is $est KB, the files take $size_kb KB"
  # The shortcut: named as the program, pointing at the installed window.
  [ -f "$menu/NOVU Dórvel.lnk" ] || fail "no shortcut \"NOVU Dórvel\" in $menu"
  link_text "$menu/NOVU Dórvel.lnk" | grep -aqiF "$folder\\bin\\dorvel-uploader.exe" ||
    fail "the shortcut does not start $folder\\bin\\dorvel-uploader.exe"
}
check_removed() {  # ROOT WINDOWS-FOLDER START-MENU-FOLDER
  [ -z "$(entry "$1")" ] || fail "the uninstall entry under $1 is still there"
  [ ! -e "$(winpath "$2")" ] || fail "$(winpath "$2") is still there: $(cd "$(winpath "$2")" && find . | head)"
  [ ! -e "$3/NOVU Dórvel.lnk" ] || fail "the shortcut is still there"
}
snapshot() {  # FOLDER: the installed files' contents, the entry and the shortcut
  (cd "$(winpath "$1")" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
  entry HKCU
  # The Start menu's entries, and what the shortcut names (its target, folder,
  # icon and description); its bytes also hold the target's file times, which
  # a new copy of the same file changes.
  ls "$user_programs"
  link_text "$user_programs/NOVU Dórvel.lnk"
}

say "a silent per-user install"
folder="$localappdata\\Programs\\NOVU Dorvel"
run_setup
check_installed HKCU "$folder" "$user_programs"
[ -z "$(entry HKLM)" ] || fail "a per-user install wrote an entry under HKLM"
bin=$(winpath "$folder")/bin
for f in "$bin/dorvel-uploader.exe" "$bin/dorvel-cli.exe" "$(winpath "$folder")/desinstalar.exe"; do
  check_signed "$f"
done

say "the installed dorvel-cli.exe --version"
out=$(timeout 120 "$wine" "$folder\\bin\\dorvel-cli.exe" --version 2>&1 | tr -d '\r') || fail "dorvel-cli.exe --version failed: $out"
settle
grep -qF "$version" <<<"$out" || fail "dorvel-cli.exe --version printed '$out', not the version $version"

say "a second silent install of the same version"
snapshot "$folder" >"$work/before"
run_setup
snapshot "$folder" >"$work/after"
diff "$work/before" "$work/after" >&2 || fail "a second install of the same version changed the installation"

say "the window, from the installed folder"
NOVU_WINEPREFIX="$WINEPREFIX" NOVU_BUILD_DIR="$build" "$root/scripts/check-windows-gui.sh" --installed "$bin"
settle
[ -f "$config/settings.ini" ] && [ -f "$config/error.log" ] || fail "the window made no configuration folder in $config"
ls -l "$config" >"$work/config.before"

say "a silent uninstall"
run_uninstaller "$folder\\desinstalar.exe" /S
check_removed HKCU "$folder" "$user_programs"
ls -l "$config" >"$work/config.after" 2>&1 || true
diff "$work/config.before" "$work/config.after" >&2 || fail "the uninstaller changed the configuration folder $config"

say "an upgrade in place, in a folder of the user's choice"
# /D= would be taken whole, blanks included, but Wine quotes an argument with
# blanks, and a quoted /D= is not one; a user choosing a folder on the
# installer's page has no such limit.
custom='C:\Oficina\Dórvel'
run_setup "/D=$custom"
check_installed HKCU "$custom" "$user_programs"
"$wine" reg add "HKCU\\$key" /v DisplayVersion /d 0.9.0 /f >/dev/null 2>&1 || fail "reg add"
settle
run_setup
check_installed HKCU "$custom" "$user_programs"
[ ! -e "$(winpath "$folder")" ] || fail "the upgrade installed into the default folder instead of $custom"
# As deployment tools do: the program and the arguments of QuietUninstallString.
quiet=$(value "$(entry HKCU)" QuietUninstallString)
[[ $quiet =~ ^\"([^\"]+)\"\ (.*)$ ]] || fail "QuietUninstallString '$quiet' is not a quoted program and its arguments"
read -ra quiet_args <<<"${BASH_REMATCH[2]}"
run_uninstaller "${BASH_REMATCH[1]}" "${quiet_args[@]}"
check_removed HKCU "$custom" "$user_programs"

say "a silent per-machine install (/AllUsers)"
machine="$programfiles\\NOVU Dorvel"
run_setup /AllUsers
check_installed HKLM "$machine" "$common_programs"
[ -z "$(entry HKCU)" ] || fail "a per-machine install wrote an entry under HKCU"
[ ! -e "$user_programs/NOVU Dórvel.lnk" ] || fail "a per-machine install put the shortcut in the user's own Start menu"
run_uninstaller "$machine\\desinstalar.exe" /S
check_removed HKLM "$machine" "$common_programs"
[ -f "$config/settings.ini" ] || fail "the configuration folder went away"

say "a per-machine install outside Program Files is refused"
# Such a folder inherits an ACL that may let any user replace the programs,
# and with them the uninstaller a later elevated upgrade would run.
outside='C:\Oficina\Maquina'
rc=0
timeout 300 "$wine" "$setup" /S /AllUsers "/D=$outside" >"$work/setup.log" 2>&1 || rc=$?
settle
[ "$rc" = 2 ] || fail "a per-machine install into $outside ended with status $rc, not 2"
[ ! -e "$(winpath "$outside")" ] || fail "a per-machine install wrote into $outside"
[ -z "$(entry HKLM)" ] || fail "a refused per-machine install wrote an entry under HKLM"

say "an upgrade runs no uninstaller that is not this product's"
run_setup
dir=$(winpath "$folder")
# Another program in the uninstaller's place, as someone who could write the
# folder would leave it: it is not run, and nothing is installed over it.
cp "$(winpath 'C:\windows\system32\notepad.exe')" "$dir/desinstalar.exe"
sha256sum "$dir/desinstalar.exe" "$dir/bin/dorvel-cli.exe" >"$work/foreign.before"
"$wine" reg add "HKCU\\$key" /v DisplayVersion /d 0.9.0 /f >/dev/null 2>&1 || fail "reg add"
settle
rc=0
timeout 300 "$wine" "$setup" /S >"$work/setup.log" 2>&1 || rc=$?
settle
[ "$rc" = 3 ] || fail "an upgrade over a foreign uninstaller ended with status $rc, not 3"
sha256sum "$dir/desinstalar.exe" "$dir/bin/dorvel-cli.exe" | diff "$work/foreign.before" - >&2 ||
  fail "the upgrade changed the folder with the foreign uninstaller"
[ "$(value "$(entry HKCU)" DisplayVersion)" = 0.9.0 ] || fail "the upgrade rewrote the uninstall entry"
# Cleared by hand, as the message tells the user to.
"$wine" reg delete "HKCU\\$key" /f >/dev/null 2>&1 || fail "reg delete"
settle
rm -rf "$dir" "$user_programs/NOVU Dórvel.lnk"

say "signed, installed, run, upgraded and removed: all as expected"
