#!/usr/bin/env bash
# sheet_screenshot_test.sh BUILD_DIR: starts QXExplorer.exe on the build's Wine display, opens
# the configuration sheet through the tray's "Bluetooth Configuration" command (32880) and saves
# it as BUILD_DIR/artifacts/qxexplorer_configuration.png. Fails when the sheet does not appear,
# when the picture has fewer than 8 colours, or when an area is left unpainted (black).
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../../.." && pwd)
# shellcheck source=SCRIPTDIR/../../../../scripts/wine-path.sh
. "$top/scripts/wine-path.sh"
# shellcheck source=SCRIPTDIR/../../../../testing/scripts/program_screenshot.sh
. "$top/testing/scripts/program_screenshot.sh"
rm -f "$out/qxexplorer_configuration.png"
undecorated QXExplorer.exe
profile=$(mktemp -d)
export VLT_PROFILE; VLT_PROFILE=$(winpath "$profile")
# the sheet is the one prompt that appears for real
export VLT_PROMPTS="Bluetooth Configuration=show"
# the client starts the program and from then on talks only to the windows of its process
program=$build/bin/QXExplorer.exe
started=$(run "$build/bin/qx_window_client.exe" start "$(winpath "$program")" | tr -d '\r') || true
pid=${started#pid }
client() { "$top/scripts/wine-run.sh" "$build" "$build/bin/qx_window_client.exe" --pid "$pid" "$@"; }
# every step of the ending is bounded: a program that no longer answers must not hold the test
bounded() { timeout 30 "$top/scripts/wine-run.sh" "$build" "$build/bin/qx_window_client.exe" --pid "$pid" "$@" >/dev/null 2>&1; }
started_pid() { case $pid in '' | *[!0-9]*) return 1 ;; esac; }
cleanup() {
    if started_pid; then
        bounded dismiss "Bluetooth Configuration" || true
        # a program that does not end on WM_CLOSE is ended
        bounded close || bounded end || true
    fi
    rm -rf "$profile" "$work"
}
trap cleanup EXIT
started_pid || { echo "the program did not start: $started"; exit 1; }
client post 32880 >/dev/null
if ! rect=$(client rect "Bluetooth Configuration" | tr -d '\r'); then
    echo "the sheet did not come up"
    exit 1
fi
read -r x y w h <<<"$rect"
# the pages' texts are black; an unpainted area is far larger
take_picture "$out/qxexplorer_configuration.png" 8 $((w * h / 20))
