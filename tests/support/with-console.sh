#!/usr/bin/env bash
# Runs a Windows test program under Wine with a console, like one started
# from a command prompt. Wine gives a program a console only when it starts
# from a terminal, so the program runs inside `script`, which makes one; its
# output still comes here as plain text. Listing the tests needs no console.
# Usage: with-console.sh WINE_RUN PROGRAM [ARGS...]
set -euo pipefail
wine_run=$1
shift
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$wine_run" "$@"
done
command=$(printf '%q ' "$wine_run" "$@")
exec script --quiet --return --command "$command >&3 2>&3" /dev/null 3>&1 </dev/null >/dev/null 2>&1
