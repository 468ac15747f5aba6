#!/usr/bin/env bash
# Starts what the suite can run, under Wine on the user's DISPLAY (or a virtual one):
# each step in scripts/run.d runs in order with the harness environment loaded.
# A step that starts a long-running program leaves its pid in $RUN_PIDS_FILE; run.sh then
# waits for those programs (Ctrl-C ends them) and stops the harness. A step may leave a command
# in $RUN_STOP_FILE that ends its program gently; those run first, in reverse order.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_ROOT:-$top/build}/win64
"$top/scripts/wine-harness.sh" start "$build"
# shellcheck disable=SC1091
. "$build/wine.env"
export BUILD=$build TOP=$top RUN_PIDS_FILE=$build/run.pids RUN_STOP_FILE=$build/run.stop
: >"$RUN_PIDS_FILE"
: >"$RUN_STOP_FILE"
cleanup() {
    tac "$RUN_STOP_FILE" | while read -r command; do bash -c "$command" </dev/null || true; done
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$RUN_PIDS_FILE"
    "$top/scripts/wine-harness.sh" stop "$build"
}
trap cleanup EXIT INT TERM
echo "run: Wine prefix $WINEPREFIX on display $DISPLAY"
for step in "$top"/scripts/run.d/*.sh; do
    [ -e "$step" ] || continue
    bash "$step"
done
if [ -s "$RUN_PIDS_FILE" ]; then
    echo "run: running; Ctrl-C stops"
    while read -r pid; do
        while kill -0 "$pid" 2>/dev/null; do sleep 1; done
    done <"$RUN_PIDS_FILE"
fi
