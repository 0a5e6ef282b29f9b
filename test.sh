#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite.
# NOVU_SKIP_TSAN=1 skips the ThreadSanitizer pass over the core tests,
# NOVU_SKIP_WINDOWS=1 the Windows pass (cross build, tests under Wine).
# NOVU_CHECK_PACKAGE=1 also builds the .deb and checks it (scripts/check-package.sh).
# The window for Windows, its installer and its signing are checked in the
# Windows pass when Qt for Windows is at hand (the prebuilt archive in
# ../shared/cache, or built before); NOVU_WINDOWS_GUI=1 builds Qt from source
# when it is not (about half an hour), NOVU_WINDOWS_GUI=0 skips that stage.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# The layout of every C++ source, when clang-format is installed.
./scripts/check-format.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset default
cmake --build --preset default -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --preset default -j "$jobs"

# Every fuzz target over its seeds plus a fixed number of mutated inputs.
scripts/fuzz.sh --smoke

# The engine and the API client run worker threads against shared rows and
# the shared HTTP client; run their tests again under ThreadSanitizer.
if [ "${NOVU_SKIP_TSAN:-0}" != 1 ]; then
  cmake --preset tsan
  cmake --build --preset tsan -j "$jobs"
  ctest --preset tsan -j "$jobs" -L tsan
fi

# Everything below the window, cross-built for Windows and run under Wine; the
# third-party libraries are built once into build/windows-deps.
if [ "${NOVU_SKIP_WINDOWS:-0}" != 1 ]; then
  ./scripts/build-windows-deps.sh
  cmake --preset windows
  cmake --build --preset windows -j "$jobs"
  ctest --preset windows -j "$jobs"
fi

# The window for Windows: built against Qt for Windows, packaged as a zip and
# an installer signed with a throw-away certificate; the signatures verified,
# the installer run silently under Wine (install, second install, upgrade,
# per-machine install, uninstall), and the window driven under Wine and a
# virtual X server against the stand-in service, from the installed folder
# (scripts/check-windows-installer.sh) and from the unpacked zip
# (scripts/check-windows-gui.sh).
if [ "${NOVU_SKIP_WINDOWS:-0}" != 1 ] && [ "${NOVU_WINDOWS_GUI:-}" != 0 ]; then
  qt=0
  if [ "${NOVU_WINDOWS_GUI:-}" = 1 ]; then
    nice -n 10 ./scripts/build-windows-qt.sh
  else
    ./scripts/build-windows-qt.sh --no-source || qt=$?
  fi
  if [ "$qt" = 3 ]; then
    echo "test.sh: the window for Windows is not checked: no prebuilt Qt for Windows; NOVU_WINDOWS_GUI=1 ./test.sh builds it from source (about half an hour) and checks it" >&2
  elif [ "$qt" != 0 ]; then
    exit "$qt"
  else
    # Packages carry the service's https address; a placeholder here, as the
    # checks drive the window against the stand-in service on 127.0.0.1.
    cmake --preset windows-gui -DNOVU_SERVER=https://dorvel.example
    cmake --build --preset windows-gui -j "$jobs"
    ./scripts/check-windows-installer.sh
    ./scripts/check-windows-gui.sh
  fi
fi

if [ "${NOVU_CHECK_PACKAGE:-0}" = 1 ]; then
  ./scripts/check-package.sh
fi
