#!/usr/bin/env bash
# Starts PushHost.exe, the object-push inbox, on a demo folder at 127.0.0.1 and prints the
# obexftp command that pushes a file into it.
set -euo pipefail
exe=$BUILD/bin/PushHost.exe
if [ ! -e "$exe" ]; then
    echo "run: PushHost.exe is not built; no object-push inbox"
    exit 0
fi
demo=$RUN_DATA/run-push-demo
mkdir -p "$demo/inbox"
[ -e "$demo/inbox/mycard.vcf" ] ||
    printf 'BEGIN:VCARD\r\nVERSION:2.1\r\nN:PC;Veltora\r\nFN:Veltora PC\r\nEND:VCARD\r\n' > "$demo/inbox/mycard.vcf"
[ -e "$demo/hello.txt" ] || echo "A file pushed into the inbox." > "$demo/hello.txt"
# shellcheck source=helpers/serving_host.sh
. "$TOP/scripts/run.d/helpers/serving_host.sh"
log=$BUILD/PushHost.log
start_serving_host PushHost.exe "$demo" "$log" "$WINE64" "$exe" serve "$(winpath "$demo/inbox")" --tcp 0
if [ -n "$port" ]; then
    echo "run: started PushHost.exe (pid $pid), inbox $demo/inbox; log $log"
    echo "run: push into it with: (cd $demo && obexftp -n 127.0.0.1:$port -U none -H -S -p hello.txt)"
fi
