#!/usr/bin/env bash
# addin_screenshot_test.sh BUILD_DIR: registers PimAddin.dll and the Outlook stand-in, lets
# outlook_addin_host.exe put "Push Business Card" into the stand-in's context menu (the contact
# folder over a copy of the sample store, a contact selected, one update), has the stand-in show
# that menu on the build's Wine display, and saves it as
# BUILD_DIR/artifacts/outlook_addin_context.png. Fails when the menu does not come up, when the
# picture has fewer than 8 colours, or when more than a tenth of it is black.
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../.." && pwd)
# shellcheck source=SCRIPTDIR/../../../testing/scripts/program_screenshot.sh
. "$top/testing/scripts/program_screenshot.sh"
# shellcheck source=SCRIPTDIR/../../../scripts/wine-path.sh
. "$top/scripts/wine-path.sh"
rm -f "$out/outlook_addin_context.png"
dll=$(winpath "$build/bin/PimAddin.dll")
outlook=$(winpath "$build/bin/OutlookStandIn.dll")
run regsvr32 /s "$dll"
run regsvr32 /s "$outlook"
cp "$top/platform/outlook/samples/sample.store" "$work/outlook.store"
VLT_OUTLOOK_STORE=$(winpath "$work/outlook.store")
export VLT_OUTLOOK_STORE
cleanup() {
    stop_program
    timeout 60 "$top/scripts/wine-run.sh" "$build" regsvr32 /s /u "$dll" >/dev/null 2>&1 || true
    timeout 60 "$top/scripts/wine-run.sh" "$build" regsvr32 /s /u "$outlook" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
start_program "$work/output" "" "$build/bin/outlook_addin_host.exe"
printf 'folder 10\nselect 00000000A7C3E81F5B2D4A6C9E0F1B3D0000000000000001\nupdate\nshow\n' >&3
if ! wait_rect "$work/output" "shown "; then
    echo "the context menu did not come up:"
    cat "$work/output"
    exit 1
fi
take_picture "$out/outlook_addin_context.png" 8 $((w * h / 10))
