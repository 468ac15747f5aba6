#!/usr/bin/env bash
# run_push_host.sh SOURCE BUILD: PushHost.exe serves an inbox on 127.0.0.1; Debian's obexftp
# pushes 1 MiB into it (obexftp 0.24 exits 255 even after a success, so the files are what
# count), then a second PushHost exchanges cards with it through BtStackService.exe.
# Nothing may appear beside the inbox.
set -uo pipefail
source=$1 build=$2
for tool in obexftp cmp; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 0; }
done
"$source/scripts/wine-run.sh" "$build" cmd /c exit 0 >/dev/null 2>&1
# shellcheck disable=SC1091
. "$build/wine.env"
work=$(mktemp -d)
failures=0
pipe='\\.\pipe\VeltoraBtStack-pushhost-'$$
cleanup() {
    exec 3>&- 2>/dev/null
    # the host ends when its input closes; one that does not within a minute is ended
    for name in host stack; do
        [ -f "$work/$name.pid" ] || continue
        pid=$(cat "$work/$name.pid")
        [ "$name" = stack ] && kill "$pid" 2>/dev/null
        for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$pid" 2>/dev/null; then
            echo "FAILED: $name did not end"
            kill "$pid" 2>/dev/null
        fi
        wait "$pid" 2>/dev/null
    done
    "$WINE64" regsvr32 /s /u "$(winpath "$build/bin/PushObject.dll")" >/dev/null 2>&1
    [ -n "${KEEP_WORK:-}" ] && echo "kept $work" && return
    rm -rf "$work"
}
trap cleanup EXIT
winpath() { "$WINE64" winepath -w "$1" 2>/dev/null; }
check() { # check NAME CONDITION...
    local name=$1
    shift
    if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failures=$((failures + 1)); fi
}

"$WINE64" regsvr32 /s "$(winpath "$build/bin/PushObject.dll")" >/dev/null 2>&1
mkdir -p "$work/place/inbox" "$work/client" "$work/mine"
head -c 1048576 /dev/urandom > "$work/client/big.bin"
printf 'BEGIN:VCARD\r\nVERSION:2.1\r\nN:Host;Serving\r\nEND:VCARD\r\n' > "$work/place/inbox/mycard.vcf"
printf 'BEGIN:VCARD\r\nVERSION:2.1\r\nN:Host;Asking\r\nEND:VCARD\r\n' > "$work/client/asking.vcf"
mkfifo "$work/in"
"$WINE64" "$build/bin/PushHost.exe" serve "$(winpath "$work/place/inbox")" --tcp 0 <"$work/in" >"$work/log" 2>&1 &
echo $! > "$work/host.pid"
exec 3>"$work/in"
for _ in $(seq 600); do grep -q '^listening' "$work/log" && break; sleep 0.1; done
port=$(sed -n 's/^listening \([0-9]*\).*/\1/p' "$work/log" | tr -d '\r')
[ -n "$port" ] || { echo "PushHost did not start:"; cat "$work/log"; exit 1; }

(cd "$work/client" && timeout 120 obexftp -n "127.0.0.1:$port" -U none -H -S -p big.bin >"$work/obexftp.out" 2>&1 3>&-)
check "obexftp's push arrives whole" cmp -s "$work/client/big.bin" "$work/place/inbox/big.bin"

# a second host asks for the first one's card and gives its own, through the stack
# (the host's input stays with this shell alone: the host ends when it closes)
"$WINE64" "$build/bin/BtStackService.exe" --pipe "$pipe" >/dev/null 2>&1 3>&- &
echo $! > "$work/stack.pid"
export VLT_STACK_PIPE=$pipe
ok=
for _ in $(seq 600); do
    if "$WINE64" "$build/bin/PushHost.exe" exchange 00:1A:7D:DA:71:01 "$(winpath "$work/client/asking.vcf")" \
        --peer "tcp:$port" --inbox "$(winpath "$work/mine")" >"$work/exchange.log" 2>&1 3>&-; then ok=1; break; fi
    grep -q 'stack does not start' "$work/exchange.log" || break
    sleep 0.1
done
check "the exchange ends well" test -n "$ok"
check "our card is in the first host's inbox" cmp -s "$work/client/asking.vcf" "$work/place/inbox/asking.vcf"
check "its card is in ours" cmp -s "$work/place/inbox/mycard.vcf" "$work/mine/mycard.vcf"
check "nothing beside the inbox" test "$(ls "$work/place")" = inbox
check "the inbox holds what was pushed" test "$(ls "$work/place/inbox" | tr '\n' ' ')" = "asking.vcf big.bin mycard.vcf "
if [ $failures -ne 0 ]; then
    echo "host log:"; cat "$work/log"; echo "exchange log:"; cat "$work/exchange.log"
fi
exit $failures
