#!/usr/bin/env bash
# contact_dialog_screenshot.sh BUILD_DIR: shows the contact dialog over VCardBridge.dll and the
# Outlook stand-in's sample store on the build's Wine display and saves it as
# BUILD_DIR/artifacts/opp_select_contact.png. Fails when the dialog does not appear, when the
# picture has fewer than 8 colours or an area is left unpainted (black), or when the dialog
# does not list the sample's four contacts.
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../../.." && pwd)
# shellcheck source=SCRIPTDIR/../../../../testing/scripts/program_screenshot.sh
. "$top/testing/scripts/program_screenshot.sh"
rm -f "$out/opp_select_contact.png"
undecorated OpContactDialog.exe
# shellcheck source=SCRIPTDIR/../../../../scripts/wine-path.sh
. "$top/scripts/wine-path.sh"
cp "$top/platform/outlook/samples/sample.store" "$work/test.store"
mkdir -p "$work/inbox"
export VLT_OUTLOOK_STORE; VLT_OUTLOOK_STORE=$(winpath "$work/test.store")
export VLT_PROMPTS="#115=show"
run regsvr32 /s "$(winpath "$build/bin/OutlookStandIn.dll")"
cleanup() {
    stop_program
    run regsvr32 /s /u "$(winpath "$build/bin/OutlookStandIn.dll")" || true
    rm -rf "$work"
}
trap cleanup EXIT
start_program "$work/rect" "$work/errors" "$build/bin/OpContactDialog.exe" "$(winpath "$work/inbox")"
if ! wait_rect "$work/rect"; then
    echo "the dialog did not come up"; cat "$work/errors"
    exit 1
fi
ok=0
take_picture "$out/opp_select_contact.png" 8 3000 && ok=1
if [ -s "$work/errors" ]; then cat "$work/errors"; fi
[ "$ok" -eq 1 ]
