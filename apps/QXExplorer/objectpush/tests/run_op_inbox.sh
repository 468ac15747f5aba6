#!/usr/bin/env bash
# run_op_inbox.sh SOURCE BUILD: the object-push front end (OpInboxHost.exe) serves its inbox on
# 127.0.0.1 with prompting off, every device let in unasked; a python OBEX peer pushes a file,
# then takes and deletes another by name. The push is stored without a question; the take and
# the delete each ask their own question, naming the file, and are refused on "No" and when
# nobody answers (the prompt runs out): the file stays. On "Yes" they go through.
set -uo pipefail
source=$1 build=$2
# shellcheck source=../../../../testing/scripts/host_test.sh
. "$source/testing/scripts/host_test.sh"
host_test_begin "$build"
cleanup() {
    end_host "host did not end"
    "$WINE64" regsvr32 /s /u "$(winpath "$build/bin/PushObject.dll")" >/dev/null 2>&1
    remove_work
}
trap cleanup EXIT

register PushObject.dll
get_text="A device requests permission to get a file from your computer.    Do you want to accept this request ?"
delete_text="A device requests permission to delete a file in your computer.    Do you want to accept removing this file ?"

# one session: PUT pushed-ANSWER.txt, GET keep.txt, DELETE keep.txt; the response codes
session() { # session PORT ANSWER
    python3 - "$1" "$source/testing/scripts" "$2" "$work/got-$2.txt" <<'PY'
import io
import sys
sys.path.insert(0, sys.argv[2])
import obex_peer as obex
peer = obex.Peer(int(sys.argv[1]))
with open(sys.argv[4], "wb") as got:
    codes = [peer.connect(), peer.put(obex.name("pushed-%s.txt" % sys.argv[3]), io.BytesIO(b"pushed")),
             peer.get(obex.name("keep.txt"), got.write),
             peer.exchange(obex.OP_PUT | obex.FINAL, peer._id() + obex.name("keep.txt"))[0], peer.disconnect()]
print(" ".join(hex(code) for code in codes))
PY
}

for answer in no none yes; do
    rm -rf "$work/inbox" "$work/in"
    make_folders "$work/inbox"
    printf 'kept\r\n' > "$work/inbox/keep.txt"
    start_host OpInboxHost "$WINE64" "$build/bin/OpInboxHost.exe" "$(winpath "$work/inbox")" --access $answer
    codes=$(session "$port" $answer)
    end_host "host did not end ($answer)"
    asked=$(grep '^asked' "$work/log" | tr -d '\r')
    check "$answer: the push is stored unasked" test "$(cat "$work/inbox/pushed-$answer.txt" 2>/dev/null)" = pushed
    check "$answer: the take and the delete ask their own questions, naming the file" \
        test "$asked" = "asked 369 $get_text | keep.txt"$'\n'"asked 369 $delete_text | keep.txt"
    if [ $answer = yes ]; then
        check "yes: served and deleted ($codes)" test "$codes" = "0x20 0x20 0x20 0x20 0x20"
        check "yes: the file was served" test "$(cat "$work/got-yes.txt")" = $'kept\r'
        check "yes: the file is gone" test ! -e "$work/inbox/keep.txt"
    else
        check "$answer: both refused ($codes)" test "$codes" = "0x20 0x20 0x41 0x41 0x20"
        check "$answer: nothing was served" test ! -s "$work/got-$answer.txt"
        check "$answer: the file stays" test "$(cat "$work/inbox/keep.txt")" = $'kept\r'
    fi
    [ $failures -ne 0 ] && { echo "host log ($answer):"; cat "$work/log"; }
done
exit $failures
