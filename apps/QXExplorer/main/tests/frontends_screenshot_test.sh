#!/usr/bin/env bash
# frontends_screenshot_test.sh BUILD_DIR: shows the imaging and the printing progress dialogs
# in the middle of a transfer on the build's Wine display and saves them as
# BUILD_DIR/artifacts/bip_progress.png and bpp_progress.png. Fails when a dialog does not
# appear, when a picture is not the dialog's size, lacks the bar's and the text's colours or
# has an area left unpainted (black).
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../../.." && pwd)
# shellcheck source=SCRIPTDIR/../../../../testing/scripts/program_screenshot.sh
. "$top/testing/scripts/program_screenshot.sh"
undecorated qxfrontends_dialogs.exe
cleanup() {
    stop_program
    rm -rf "$work"
}
trap cleanup EXIT
for which in bip bpp; do
    picture=$out/${which}_progress.png
    rm -f "$picture" "$work/rect"
    start_program "$work/rect" "$work/errors" "$build/bin/qxfrontends_dialogs.exe" "$which"
    if ! wait_rect "$work/rect"; then
        echo "the $which dialog did not come up"; cat "$work/errors"
        exit 1
    fi
    ok=0
    take_picture "$picture" 6 3000 && ok=1
    exec 3>&-
    wait "$program" || true
    program=
    [ "$ok" -eq 1 ]
done
