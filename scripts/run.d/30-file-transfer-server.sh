#!/usr/bin/env bash
# Starts FxServerHost.exe, the file-transfer server, on a demo folder at 127.0.0.1 and
# prints the obexftp command that lists it.
set -euo pipefail
exe=$BUILD/bin/FxServerHost.exe
if [ ! -e "$exe" ]; then
    echo "run: FxServerHost.exe is not built; no file-transfer server"
    exit 0
fi
demo=$BUILD/run-fx-demo
mkdir -p "$demo/Documents" "$demo/Public"
[ -e "$demo/Documents/readme.txt" ] || echo "A file served by BtFxServer." > "$demo/Documents/readme.txt"
winpath() { "$WINE64" winepath -w "$1" 2>/dev/null; }
"$WINE64" regsvr32 /s "$(winpath "$BUILD/bin/FtpObject.dll")" >/dev/null 2>&1 || true
log=$BUILD/FxServerHost.log
mkfifo "$demo/stdin" 2>/dev/null || true
# the host ends when its input closes: a sleeper holds the pipe open until run.sh ends it
sleep infinity >"$demo/stdin" &
echo "$!" >>"$RUN_PIDS_FILE"
"$WINE64" "$exe" --tcp 0 "Documents=$(winpath "$demo/Documents"):0x77" "Public=$(winpath "$demo/Public"):0x01" \
    <"$demo/stdin" >"$log" 2>&1 &
pid=$!
echo "$pid" >>"$RUN_PIDS_FILE"
for _ in $(seq 1 100); do
    grep -q '^listening' "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
port=$(sed -n 's/^listening \([0-9]*\).*/\1/p' "$log" | tr -d '\r')
if [ -n "$port" ]; then
    echo "run: started FxServerHost.exe (pid $pid) sharing $demo/Documents and $demo/Public; log $log"
    echo "run: list it with: obexftp -n 127.0.0.1:$port -l"
else
    echo "run: FxServerHost.exe did not start:"
    sed 's/^/run:   /' "$log"
fi
