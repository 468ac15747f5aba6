#!/usr/bin/env bash
# Shows the Bluetooth folder (BtFolderView.dll, registered by step 05) in Wine's explorer.exe
# beside the running main program: starts explorer.exe and opens the folder from its Location
# box. When the run ends explorer gets WM_CLOSE.
set -euo pipefail
dll=$BUILD/bin/BtFolderView.dll
driver=$BUILD/bin/btfolder_driver.exe
if [ ! -e "$dll" ] || [ ! -e "$driver" ]; then
    echo "run: BtFolderView.dll is not built; no shell folder"
    exit 0
fi
log=$BUILD/explorer.log
"$WINE64" explorer.exe </dev/null >"$log" 2>&1 &
pid=$!
echo "$pid" >>"$RUN_PIDS_FILE"
echo "\"$WINE64\" \"$driver\" close" >>"$RUN_STOP_FILE"
for _ in $(seq 1 60); do "$WINE64" "$driver" rect </dev/null >/dev/null 2>&1 && break; sleep 0.5; done
opened=0
for _ in $(seq 1 5); do
    "$WINE64" "$driver" open </dev/null >/dev/null 2>&1 || true
    for _ in $(seq 1 40); do
        if "$WINE64" "$driver" rows </dev/null >/dev/null 2>&1; then opened=1; break; fi
        sleep 0.25
    done
    [ "$opened" -eq 1 ] && break
done
if [ "$opened" -eq 1 ]; then
    echo "run: started explorer.exe (pid $pid) showing the Bluetooth folder (Desktop\\Lumeway)"
else
    echo "run: started explorer.exe (pid $pid); open the folder by typing ::{B9AF185E-1276-4BC7-936B-692E16B1AD4A}"
    echo "run: into its Location box, or expand Desktop\\Lumeway in its tree"
fi
