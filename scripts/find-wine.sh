# Sourced by the scripts that run Windows programs: sets `wine` to the Wine
# loader (NOVU_WINE, then wine or wine64 on the PATH, then Debian's own
# places) and `wineserver` to the server beside it. Returns 1 when there is
# no Wine; the caller says so in its own words.
find_wine() {
  wine=""
  local candidate
  for candidate in "${NOVU_WINE:-}" "$(command -v wine 2>/dev/null || true)" \
                   "$(command -v wine64 2>/dev/null || true)" /usr/lib/wine/wine64 /usr/lib/wine/wine; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine=$candidate; break; fi
  done
  [ -n "$wine" ] || return 1
  wineserver=$(dirname "$wine")/wineserver
  [ -x "$wineserver" ] || wineserver=$(command -v wineserver 2>/dev/null || echo wineserver)
}
