#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite.
# NOVU_SKIP_TSAN=1 skips the ThreadSanitizer pass over the core tests,
# NOVU_SKIP_WINDOWS=1 the Windows pass (cross build, tests under Wine).
# NOVU_CHECK_PACKAGE=1 also builds the .deb and checks it (scripts/check-package.sh).
# NOVU_WINDOWS_GUI=1 adds the window for Windows (builds Qt: about an hour).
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

# The window for Windows: opt-in, as Qt for Windows is built from source.
# The window runs under Wine and a virtual X server from its unpacked zip,
# against the stand-in service (scripts/check-windows-gui.sh).
if [ "${NOVU_WINDOWS_GUI:-0}" = 1 ]; then
  ./scripts/build-windows-deps.sh
  nice -n 10 ./scripts/build-windows-qt.sh
  cmake --preset windows-gui
  cmake --build --preset windows-gui -j "$jobs"
  cmake --build --preset windows-gui --target package
  ./scripts/check-windows-gui.sh
fi

if [ "${NOVU_CHECK_PACKAGE:-0}" = 1 ]; then
  ./scripts/check-package.sh
fi
