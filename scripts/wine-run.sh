#!/usr/bin/env bash
# ctest's emulator for the Windows builds: wine-run.sh BUILD_DIR program.exe [args]
# Starts the build's Wine harness when it is not running yet, then runs the program with
# wine64 and returns its exit code and output.
set -euo pipefail
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine-crash.sh
. "$here/wine-crash.sh"
if [ ! -f "$build/wine.env" ] || ! kill -0 "$(cat "$build/wine-harness/wineserver.pid" 2>/dev/null || echo 0)" 2>/dev/null; then
    "$here/wine-harness.sh" start "$build"
fi
# shellcheck disable=SC1091
. "$build/wine.env"
# Wine services that the program starts (services, device manager, desktop) inherit its
# stdout and stderr; give them a file, never the caller's pipe, which would then never close.
# The file is passed on as it grows, so a program ended from outside (ctest's timeout kills it
# and this script alike) leaves what it wrote so far, such as the test that never ended.
out=$(mktemp)
set +e
"$WINE64" "$@" </dev/null >"$out" 2>&1 &
program=$!
tail -n +1 -s 0.2 --pid="$program" -f "$out" &
follower=$!
wait "$program"
rc=$?
wait "$follower"
set -e
crash=$(wine_crashes "$out")
rm -f "$out"
# a program that took an unhandled exception has failed, whatever exit code Wine gave it
if [ -n "$crash" ]; then
    echo "wine-run.sh: $1 took an unhandled exception" >&2
    [ "$rc" -ne 0 ] || rc=1
fi
# a program that ends abnormally under WINEDEBUG=-all says nothing, and its buffered output is
# lost: name the exit code (its low byte, as the shell has it)
if [ "$rc" -ne 0 ]; then
    echo "wine-run.sh: $1 ended with exit code $rc" >&2
fi
exit $rc
