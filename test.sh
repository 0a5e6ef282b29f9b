#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite.
# NOVU_SKIP_TSAN=1 skips the ThreadSanitizer pass over the core tests.
# NOVU_CHECK_PACKAGE=1 also builds the .deb and checks it (scripts/check-package.sh).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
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

if [ "${NOVU_CHECK_PACKAGE:-0}" = 1 ]; then
  ./scripts/check-package.sh
fi
