#!/usr/bin/env bash
# explorer_view_test.sh SOURCE_DIR BUILD_DIR: the folder's view in Wine's own explorer.exe beside
# the real main program. BtStackService.exe serves the default scenario on a pipe of its own,
# QXExplorer.exe brings the stack up on it (VLT_DEVENV=stack-service), BtFolderView.dll is
# registered, explorer.exe starts and btfolder_driver.exe opens the folder. A device search from
# the view lists the four devices; the window is saved as BUILD_DIR/artifacts/btfolder_explorer.png
# (checked for its size, its colours and no black area, once no progress window shows); the
# Phone's row opens its services, its file-transfer row the phone's folder (readme.txt,
# notes.txt, Pictures), saved as btfolder_explorer_phone.png. Transcripts in BUILD_DIR/artifacts/btfolder_explorer_*.txt.
set -euo pipefail
src=$1
build=$2
bin=$build/bin
out=$build/artifacts
mkdir -p "$out"
rm -f "$out"/btfolder_explorer*
# shellcheck source=program_start.sh
. "$src/apps/QXExplorer_VF/BtFolderView/tests/program_start.sh"
prefix=btfolder_explorer
# shellcheck source=explorer_driving.sh
. "$src/apps/QXExplorer_VF/BtFolderView/tests/explorer_driving.sh"

explorer=''
cleanup() {
    driver close >/dev/null || true
    stop_program $explorer $program $stack
    "$WINE64" regsvr32 /s /u "$(winpath "$bin/BtFolderView.dll")" >/dev/null 2>&1 || true
    [ "$program_crashed" -eq 0 ] || exit 1
}
trap cleanup EXIT

start_program btfolder_explorer

"$WINE64" regsvr32 /s "$(winpath "$bin/BtFolderView.dll")" </dev/null >/dev/null 2>&1 ||
    { echo "BtFolderView.dll did not register (regsvr32 exit $?)"; exit 1; }
# Wine draws the caption itself where no window manager runs
"$WINE64" reg add 'HKCU\Software\Wine\AppDefaults\explorer.exe\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
"$WINE64" explorer.exe </dev/null >"$out/btfolder_explorer.log" 2>&1 &
explorer=$!
for _ in $(seq 1 150); do driver rect >/dev/null && break; sleep 0.4; done

# the folder opens from the Location box; the view shows once explorer has moved into it
opened=0
for _ in $(seq 1 5); do
    driver open >/dev/null || true
    for _ in $(seq 1 40); do driver rows >/dev/null && { opened=1; break; }; sleep 0.25; done
    [ "$opened" -eq 1 ] && break
done
[ "$opened" -eq 1 ] || { echo "explorer did not open the folder"; exit 1; }

act send 32778
rows devices 90 Phone Headset Printer Laptop

picture btfolder_explorer

# the Phone's row opens its folder, whose service search lists its file-transfer service
open_row Phone 90
rows services 90 'File Transfer'
# its file-transfer row opens the phone's folder, listed by the main program
open_row 'File Transfer' 90
rows listing 90 readme.txt notes.txt Pictures
picture btfolder_explorer_phone
