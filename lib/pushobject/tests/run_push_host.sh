#!/usr/bin/env bash
# run_push_host.sh SOURCE BUILD: PushHost.exe serves an inbox on 127.0.0.1; Debian's obexftp
# pushes 1 MiB into it (obexftp 0.24 exits 255 even after a success, so the files are what
# count), a push refused part way is followed by a card asked for in the same session, then a
# python peer moves into a folder of the inbox and back and gets and deletes a pushed object,
# then a second PushHost exchanges cards with it through BtStackService.exe.
# Nothing may appear beside the inbox.
set -uo pipefail
source=$1 build=$2
for tool in obexftp cmp; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 0; }
done
# shellcheck source=../../../testing/scripts/host_test.sh
. "$source/testing/scripts/host_test.sh"
host_test_begin "$build"
pipe='\\.\pipe\VeltoraBtStack-pushhost-'$$
cleanup() {
    # the host ends when its input closes, the stack when it is told; one that does not
    # within a minute is ended
    end_host "host did not end"
    [ -f "$work/stack.pid" ] && kill "$(cat "$work/stack.pid")" 2>/dev/null
    end_process "stack did not end" "$work/stack.pid"
    "$WINE64" regsvr32 /s /u "$(winpath "$build/bin/PushObject.dll")" >/dev/null 2>&1
    remove_work
}
trap cleanup EXIT

register PushObject.dll
mkdir -p "$work/place/inbox" "$work/client" "$work/mine"
head -c 1048576 /dev/urandom > "$work/client/big.bin"
printf 'BEGIN:VCARD\r\nVERSION:2.1\r\nN:Host;Serving\r\nEND:VCARD\r\n' > "$work/place/inbox/mycard.vcf"
printf 'BEGIN:VCARD\r\nVERSION:2.1\r\nN:Host;Asking\r\nEND:VCARD\r\n' > "$work/client/asking.vcf"
start_host PushHost "$WINE64" "$build/bin/PushHost.exe" serve "$(winpath "$work/place/inbox")" --tcp 0

(cd "$work/client" && timeout 120 obexftp -n "127.0.0.1:$port" -U none -H -S -p big.bin >"$work/obexftp.out" 2>&1 3>&-)
check "obexftp's push arrives whole" cmp -s "$work/client/big.bin" "$work/place/inbox/big.bin"

# a push refused part way ends there: the card asked for next in the same session comes
codes=$(python3 - "$port" "$source/testing/scripts" "$work/client/big.bin" "$work/client/card.vcf" <<'EOF'
import sys
sys.path.insert(0, sys.argv[2])
import obex_peer as obex
peer = obex.Peer(int(sys.argv[1]))
with open(sys.argv[3], "rb") as source, open(sys.argv[4], "wb") as card:
    codes = [peer.connect(), peer.put(obex.name("NUL"), source),
             peer.get(obex.text_type("text/x-vCard"), card.write), peer.disconnect()]
print(" ".join(hex(code) for code in codes))
EOF
)
check "a refused push, then the card in the same session ($codes)" test "$codes" = "0x20 0x40 0x20 0x20"
check "that card is the inbox's" cmp -s "$work/place/inbox/mycard.vcf" "$work/client/card.vcf"

# SETPATH into a folder of the inbox and back, never above it and never by a hostile name; a
# named GET and a delete, answered yes by the host, serve and remove a pushed object
mkdir -p "$work/place/inbox/sub"
codes=$(python3 - "$port" "$source/testing/scripts" "$work/client/got.txt" <<'EOF'
import io
import sys
sys.path.insert(0, sys.argv[2])
import obex_peer as obex
peer = obex.Peer(int(sys.argv[1]))
up = lambda: peer.exchange(obex.OP_SETPATH, peer._id(), b"\x03\x00")[0]
with open(sys.argv[3], "wb") as got:
    codes = [peer.connect(), peer.setpath("sub"), peer.put(obex.name("in-sub.txt"), io.BytesIO(b"sub")),
             up(), up(), peer.setpath(".."), peer.setpath("..\\sub"),
             peer.put(obex.name("top.txt"), io.BytesIO(b"top")), peer.get(obex.name("top.txt"), got.write),
             peer.exchange(obex.OP_PUT | obex.FINAL, peer._id() + obex.name("top.txt"))[0], peer.disconnect()]
print(" ".join(hex(code) for code in codes))
EOF
)
check "into a folder and back ($codes)" test "$codes" = "0x20 0x20 0x20 0x20 0x44 0x40 0x40 0x20 0x20 0x20 0x20"
check "the push went into the folder" test "$(cat "$work/place/inbox/sub/in-sub.txt" 2>/dev/null)" = sub
check "the named get served the pushed object" test "$(cat "$work/client/got.txt")" = top
check "the delete removed it" test ! -e "$work/place/inbox/top.txt"

# a second host asks for the first one's card and gives its own, through the stack
# (the host's input stays with this shell alone: the host ends when it closes)
# the default world copied, so that the stack writes nothing beside the program
cp -r "$build/bin/default-world" "$work/world"
"$WINE64" "$build/bin/BtStackService.exe" --pipe "$pipe" --scenario "$(winpath "$work/world/default.scenario")" \
    >/dev/null 2>&1 3>&- &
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
check "the inbox holds what was pushed" test "$(ls "$work/place/inbox" | tr '\n' ' ')" = "asking.vcf big.bin mycard.vcf sub "
if [ $failures -ne 0 ]; then
    echo "host log:"; cat "$work/log"; echo "exchange log:"; cat "$work/exchange.log"
fi
exit $failures
