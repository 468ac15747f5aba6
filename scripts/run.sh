#!/usr/bin/env bash
# Starts what the suite can run, under Wine on the user's DISPLAY (or a virtual one):
# each step in scripts/run.d runs in order with the harness environment loaded.
# A step that starts a long-running program leaves its pid in $RUN_PIDS_FILE; run.sh then
# waits for those programs (Ctrl-C ends them) and stops the harness. A step may leave a command
# in $RUN_STOP_FILE that ends its program gently or undoes what it installed; those run first,
# in reverse order. A step may leave NAME=VALUE lines (quoted for the shell) in $RUN_ENV_FILE:
# every later step, and what it starts, sees them.
# RUN_DATA names the folder that holds the run's own data (the stand-ins' stores, the demo
# folders; BUILD by default). With RUN_DRIVER set to a command, run.sh runs it once the steps
# are done instead of waiting, ends everything and exits with its status (the end-to-end test
# drives the run this way); the harness is stopped only when run.sh started it. A program of the
# run whose log (BUILD/*.log, written by the steps) says it took an unhandled exception fails
# the driven run and is named when the run ends.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine-crash.sh
. "$top/scripts/wine-crash.sh"
build=${BUILD_ROOT:-$top/build}/win64
harness_was_running=0
[ -z "$("$top/scripts/wine-harness.sh" procs "$build" 2>/dev/null)" ] || harness_was_running=1
"$top/scripts/wine-harness.sh" start "$build"
# shellcheck disable=SC1091
. "$build/wine.env"
export BUILD=$build TOP=$top RUN_DATA=${RUN_DATA:-$build}
export RUN_PIDS_FILE=$build/run.pids RUN_STOP_FILE=$build/run.stop RUN_ENV_FILE=$build/run.env
mkdir -p "$RUN_DATA"
: >"$RUN_PIDS_FILE"
: >"$RUN_STOP_FILE"
: >"$RUN_ENV_FILE"
run_started=$build/run.started
: >"$run_started"
# the lines of this run's logs that tell of an unhandled exception
run_crashes() {
    local logs
    mapfile -t logs < <(find "$build" -maxdepth 1 -name '*.log' -newer "$run_started")
    [ "${#logs[@]}" -eq 0 ] || wine_crashes "${logs[@]}"
}
cleanup() {
    tac "$RUN_STOP_FILE" | while read -r command; do bash -c "$command" </dev/null || true; done
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$RUN_PIDS_FILE"
    [ "$harness_was_running" -eq 1 ] || "$top/scripts/wine-harness.sh" stop "$build"
}
trap cleanup EXIT INT TERM
echo "run: Wine prefix $WINEPREFIX on display $DISPLAY"
for step in "$top"/scripts/run.d/*.sh; do
    [ -e "$step" ] || continue
    set -a
    # shellcheck disable=SC1090
    . "$RUN_ENV_FILE"
    set +a
    bash "$step"
done
if [ -n "${RUN_DRIVER:-}" ]; then
    status=0
    bash -c "$RUN_DRIVER" </dev/null || status=$?
    crash=$(run_crashes)
    if [ -n "$crash" ]; then
        echo "run: a program of the run took an unhandled exception:"
        echo "$crash"
        [ "$status" -ne 0 ] || status=1
    fi
    exit "$status"
fi
if [ -s "$RUN_PIDS_FILE" ]; then
    echo "run: running; Ctrl-C stops"
    while read -r pid; do
        while kill -0 "$pid" 2>/dev/null; do sleep 1; done
    done <"$RUN_PIDS_FILE"
fi
crash=$(run_crashes)
[ -z "$crash" ] || { echo "run: a program of the run took an unhandled exception:"; echo "$crash"; exit 1; }
