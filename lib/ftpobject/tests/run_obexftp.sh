#!/usr/bin/env bash
# run_obexftp.sh SOURCE BUILD: Debian's obexftp, then a raw python client, against
# FxServerHost.exe on 127.0.0.1. Lists
# the root and a share (each listing valid against the folder-listing DTD), changes folder,
# gets, puts 1 MiB, deletes and creates a folder; a share that may only be read refuses
# put, delete and create and nothing is written. obexftp 0.24 exits 255 even after a
# success, so the output and the files are what count.
set -uo pipefail
source=$1 build=$2
for tool in obexftp xmllint cmp; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 0; }
done
# shellcheck source=../../../testing/scripts/host_test.sh
. "$source/testing/scripts/host_test.sh"
host_test_begin "$build"
dtd=$source/lib/ftpobject/tests/data/obex-folder-listing.dtd
cleanup() {
    # the host ends when its input closes; one that does not within a minute is ended
    end_host "FxServerHost did not end when its input closed"
    remove_work
}
trap cleanup EXIT
valid() { xmllint --noout --dtdvalid "$dtd" "$1" >/dev/null 2>&1; }

register FtpObject.dll
mkdir -p "$work/pub/sub" "$work/ro" "$work/client"
echo "hello over obex" > "$work/pub/hello.txt"
echo "keep" > "$work/ro/keep.txt"
head -c 1048576 /dev/urandom > "$work/client/big.bin"
echo "read only" > "$work/client/small.txt"
# the host runs until its input closes (in cleanup)
start_host FxServerHost "$WINE64" "$build/bin/FxServerHost.exe" --tcp 0 \
    "Pub=$(winpath "$work/pub"):0x77" "Ro=$(winpath "$work/ro"):0x01"
ftp() { (cd "$work/client" && timeout 120 obexftp -n "127.0.0.1:$port" "$@" 2>>"$work/obexftp.err"); }

ftp -l > "$work/root.xml"
check "root lists the shares" grep -q 'folder name="Pub"' "$work/root.xml"
check "root listing is valid" valid "$work/root.xml"
ftp -l Pub > "$work/pub.xml"
check "share lists its files" grep -q 'file name="hello.txt"' "$work/pub.xml"
check "share listing is valid" valid "$work/pub.xml"
ftp -c Pub -g hello.txt >/dev/null
check "get" cmp -s "$work/pub/hello.txt" "$work/client/hello.txt"
ftp -c Pub -p big.bin >/dev/null
check "put 1 MiB" cmp -s "$work/client/big.bin" "$work/pub/big.bin"
ftp -c Pub -k big.bin >/dev/null
check "delete" test ! -e "$work/pub/big.bin"
ftp -c Pub -C made >/dev/null
check "create a folder" test -d "$work/pub/made"
ftp -c Pub -c sub -c .. -l > "$work/back.xml"
check "change folder and back with .." grep -q 'file name="hello.txt"' "$work/back.xml"
check "that listing is valid" valid "$work/back.xml"
# a refused put ends there: the listing asked for next in the same session comes
ftp -c Ro -p small.txt -l > "$work/after-refusal.xml"
check "the listing after a refused put in the same session" grep -q 'file name="keep.txt"' "$work/after-refusal.xml"
ftp -c Ro -k keep.txt >/dev/null
ftp -c Ro -C nope >/dev/null
check "read-only share refuses put, delete and create" \
    test "$(cd "$work/ro" && find . | sort | tr '\n' ' ')" = ". ./keep.txt "
ftp -c Ro -g keep.txt >/dev/null
check "read-only share still gives" cmp -s "$work/ro/keep.txt" "$work/client/keep.txt"
# raw protocol: malformed packets and early requests, then a normal listing
if command -v python3 >/dev/null; then
    python3 "$source/lib/ftpobject/tests/raw_obex_client.py" "$port" > "$work/raw.txt" 2>&1
    check "raw cases refused and the next client served" test $? -eq 0
    grep -v '^ok' "$work/raw.txt" || true
fi
check "nothing written by the raw cases" test ! -e "$work/pub/early.txt" -a ! -e "$work/pub/x.txt"
# without ObexFileLib.dll on the search path: the warning box, and the server does not start
mkdir "$work/alone"
cp "$build/bin/FxServerHost.exe" "$work/alone/"
(cd "$work/alone" && VLT_TESTING=1 VLT_PROMPTS="Cannot find ObexFileLib.dll=IDOK" VLT_PROMPT_LOG="$(winpath "$work/prompts")" \
    timeout 120 "$WINE64" "$work/alone/FxServerHost.exe" "Pub=$(winpath "$work/pub"):0x77" </dev/null >"$work/alone.log" 2>&1)
check "a missing library is reported with the box and E_ABORT" \
    grep -q "Hint|Cannot find ObexFileLib.dll|1" "$work/prompts"
check "and the server does not start" grep -q "does not start" "$work/alone.log"
if [ "$failures" -ne 0 ]; then
    echo "--- FxServerHost"; cat "$work/log"; echo "--- obexftp"; tail -20 "$work/obexftp.err"
fi
exit $((failures > 0))
