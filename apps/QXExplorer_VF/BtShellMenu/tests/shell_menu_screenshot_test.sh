#!/usr/bin/env bash
# shell_menu_screenshot_test.sh BUILD_DIR: registers BtShellMenu.dll, opens its submenu through
# shell_menu_host.exe (which also plays the main window with three devices) on the build's Wine
# display and saves the menus as BUILD_DIR/artifacts/shell_menu.png. Fails when the menus do not
# come up, when the picture has fewer than 8 colours, or when more than a tenth of it is black.
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../../.." && pwd)
# shellcheck source=SCRIPTDIR/../../../../testing/scripts/program_screenshot.sh
. "$top/testing/scripts/program_screenshot.sh"
# shellcheck source=SCRIPTDIR/../../../../scripts/wine-path.sh
. "$top/scripts/wine-path.sh"
rm -f "$out/shell_menu.png"
dll=$(winpath "$build/bin/BtShellMenu.dll")
run regsvr32 /s "$dll"
cleanup() {
    stop_program
    timeout 60 "$top/scripts/wine-run.sh" "$build" regsvr32 /s /u "$dll" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
start_program "$work/output" "" "$build/bin/shell_menu_host.exe" \
    --serve "Phone=5A020C,Laptop=10C,Headset=240404" --show "C:\\windows\\win.ini"
if ! wait_rect "$work/output" "shown "; then
    echo "the menus did not come up:"
    cat "$work/output"
    exit 1
fi
take_picture "$out/shell_menu.png" 8 $((w * h / 10))
