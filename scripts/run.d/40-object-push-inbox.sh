#!/usr/bin/env bash
# Starts PushHost.exe, the object-push inbox, on a demo folder at 127.0.0.1 and prints the
# obexftp command that pushes a file into it.
set -euo pipefail
exe=$BUILD/bin/PushHost.exe
if [ ! -e "$exe" ]; then
    echo "run: PushHost.exe is not built; no object-push inbox"
    exit 0
fi
demo=$BUILD/run-push-demo
mkdir -p "$demo/inbox"
[ -e "$demo/inbox/mycard.vcf" ] ||
    printf 'BEGIN:VCARD\r\nVERSION:2.1\r\nN:PC;Veltora\r\nFN:Veltora PC\r\nEND:VCARD\r\n' > "$demo/inbox/mycard.vcf"
[ -e "$demo/hello.txt" ] || echo "A file pushed into the inbox." > "$demo/hello.txt"
winpath() { "$WINE64" winepath -w "$1" 2>/dev/null; }
"$WINE64" regsvr32 /s "$(winpath "$BUILD/bin/PushObject.dll")" >/dev/null 2>&1 || true
log=$BUILD/PushHost.log
mkfifo "$demo/stdin" 2>/dev/null || true
# the host ends when its input closes: a sleeper holds the pipe open until run.sh ends it
sleep infinity >"$demo/stdin" &
echo "$!" >>"$RUN_PIDS_FILE"
"$WINE64" "$exe" serve "$(winpath "$demo/inbox")" --tcp 0 <"$demo/stdin" >"$log" 2>&1 &
pid=$!
echo "$pid" >>"$RUN_PIDS_FILE"
for _ in $(seq 1 100); do
    grep -q '^listening' "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
port=$(sed -n 's/^listening \([0-9]*\).*/\1/p' "$log" | tr -d '\r')
if [ -n "$port" ]; then
    echo "run: started PushHost.exe (pid $pid), inbox $demo/inbox; log $log"
    echo "run: push into it with: (cd $demo && obexftp -n 127.0.0.1:$port -U none -H -S -p hello.txt)"
else
    echo "run: PushHost.exe did not start:"
    sed 's/^/run:   /' "$log"
fi
