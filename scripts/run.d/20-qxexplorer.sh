#!/usr/bin/env bash
# Starts the main program, QXExplorer.exe, after the stack stand-in, on the installation of
# step 05 (every service offered, its objects registered); the program brings the stack up on
# BtStackService (qxe_ready 1). When the run ends the program gets WM_CLOSE first, so it saves
# its archive and clears qxe_ready. With RUN_TRACE set, the program's debug trace (its narrow and
# wide channels: the frame's commands, the sync library's events) goes to QXExplorer.log
# with its other output; the setting is removed again when the run ends.
set -euo pipefail
exe=$BUILD/bin/QXExplorer.exe
helper=$BUILD/bin/qx_run_helper.exe
if [ ! -e "$exe" ] || [ ! -e "$helper" ]; then
    echo "run: QXExplorer.exe is not built"
    exit 0
fi
# a value left by a program that was ended from outside must not pass for this one's
"$WINE64" reg add 'HKLM\Software\veltora' /v qxe_ready /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 || true
log=$BUILD/QXExplorer.log
debug=$WINEDEBUG
if [ -n "${RUN_TRACE:-}" ]; then
    "$WINE64" reg add 'HKLM\Software\veltora' /v EnableAppDebug /t REG_DWORD /d 5 /f </dev/null >/dev/null 2>&1
    echo "\"$WINE64\" reg delete 'HKLM\\Software\\veltora' /v EnableAppDebug /f" >>"$RUN_STOP_FILE"
    # Wine writes each debug string to its own log channel, read only by this program
    debug=$WINEDEBUG,warn+debugstr
fi
# its Bluetooth adapter is the stack stand-in's: present while BtStackService.exe serves
WINEDEBUG=$debug VLT_DEVENV=stack-service "$WINE64" "$exe" </dev/null >"$log" 2>&1 &
pid=$!
echo "$pid" >>"$RUN_PIDS_FILE"
echo "\"$WINE64\" \"$helper\" close" >>"$RUN_STOP_FILE"
echo "run: started QXExplorer.exe (pid $pid), hidden; its archive is qxarchive.qxs in the Wine user's profile"
# the stack is up once qxe_ready reads 1 (the stand-in's adapter is seen within a second)
for _ in $(seq 1 60); do
    if "$WINE64" reg query 'HKLM\Software\veltora' /v qxe_ready 2>/dev/null | grep -q '0x1'; then
        echo "run: QXExplorer.exe brought the stack up on BtStackService (qxe_ready 1); its HCI commands are in $BUILD/hci.btsnoop"
        exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
done
echo "run: QXExplorer.exe has not brought the stack up (qxe_ready is not 1)"
