#!/usr/bin/env bash
# Starts FxServerHost.exe, the file-transfer server, on a demo folder at 127.0.0.1 and
# prints the obexftp command that lists it.
set -euo pipefail
exe=$BUILD/bin/FxServerHost.exe
if [ ! -e "$exe" ]; then
    echo "run: FxServerHost.exe is not built; no file-transfer server"
    exit 0
fi
demo=$RUN_DATA/run-fx-demo
mkdir -p "$demo/Documents" "$demo/Public"
[ -e "$demo/Documents/readme.txt" ] || echo "A file served by BtFxServer." > "$demo/Documents/readme.txt"
# shellcheck source=helpers/serving_host.sh
. "$TOP/scripts/run.d/helpers/serving_host.sh"
log=$BUILD/FxServerHost.log
start_serving_host FxServerHost.exe "$demo" "$log" "$WINE64" "$exe" --tcp 0 \
    "Documents=$(winpath "$demo/Documents"):0x77" "Public=$(winpath "$demo/Public"):0x01"
if [ -n "$port" ]; then
    echo "run: started FxServerHost.exe (pid $pid) sharing $demo/Documents and $demo/Public; log $log"
    echo "run: list it with: obexftp -n 127.0.0.1:$port -l"
fi
