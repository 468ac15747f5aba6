#!/usr/bin/env bash
# permission_screenshot.sh BUILD_DIR: shows the object-push permission prompt with its file
# icon on the build's Wine display and saves it as BUILD_DIR/artifacts/opp_permission.png.
# Fails when the dialog does not appear, or when the picture has fewer than 8 colours or an
# area is left unpainted (black).
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../../.." && pwd)
# shellcheck source=SCRIPTDIR/../../../../testing/scripts/program_screenshot.sh
. "$top/testing/scripts/program_screenshot.sh"
rm -f "$out/opp_permission.png"
undecorated TransferDialogShow.exe
cleanup() {
    stop_program
    rm -rf "$work"
}
trap cleanup EXIT
# the countdown must not close the prompt before it is taken
export VLT_CLOCK_SCALE=1000
start_program "$work/rect" "$work/errors" "$build/bin/TransferDialogShow.exe"
if ! wait_rect "$work/rect"; then
    echo "the dialog did not come up"; cat "$work/errors"
    exit 1
fi
ok=0
take_picture "$out/opp_permission.png" 8 3000 && ok=1
if [ -s "$work/errors" ]; then cat "$work/errors"; fi
[ "$ok" -eq 1 ]
