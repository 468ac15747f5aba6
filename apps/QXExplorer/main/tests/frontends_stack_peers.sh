#!/usr/bin/env bash
# frontends_stack_peers.sh SOURCE BUILD: the main program's imaging initiator and printing
# sender (qxfrontends_imager.exe, qxfrontends_printer.exe send) push through BtStackService.exe
# over simulated RFCOMM: a picture to the default phone's imaging responder (it arrives
# byte-identical, its thumbnail asked for and stored) and a document to the default Printer
# (byte-identical in its printer-jobs).
set -uo pipefail
source=$1 build=$2
for tool in convert cmp; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 0; }
done
# shellcheck source=../../../../testing/scripts/host_test.sh
. "$source/testing/scripts/host_test.sh"
host_test_begin "$build"
pipe='\\.\pipe\VeltoraBtStack-fronts-'$$
cleanup() {
    [ -f "$work/stack.pid" ] && kill "$(cat "$work/stack.pid")" 2>/dev/null
    end_process "stack did not end" "$work/stack.pid"
    remove_work
}
trap cleanup EXIT

mkdir -p "$work/world" "$work/send"
cp "$build/bin/default.scenario" "$work/world/default.scenario"
: >"$work/stack.log"
"$WINE64" "$build/bin/BtStackService.exe" --scenario "$(winpath "$work/world/default.scenario")" --pipe "$pipe" \
    >"$work/stack.log" 2>&1 3>&- &
echo $! > "$work/stack.pid"
export VLT_STACK_PIPE=$pipe
for _ in $(seq 600); do grep -q 'serving' "$work/stack.log" && break; sleep 0.1; done
check "the stack serves its pipe" grep -q 'serving' "$work/stack.log"

# each push ends within three minutes, whatever happens to it
run() { timeout 180 "$WINE64" "$@" 3>&- 2>&1 | tr -d '\r'; }

convert -size 320x240 gradient:green-yellow -quality 85 "$work/send/photo.jpg"
out=$(run "$build/bin/qxfrontends_imager.exe" 00:1A:7D:DA:71:01 "$(winpath "$work/send/photo.jpg")")
echo "$out"
check "the picture push to the phone completes, and its disconnect" sh -c "echo '$out' | grep -qx 'result complete'"
check "the phone asked for the thumbnail" sh -c "echo '$out' | grep -qx 'message WM_BIP_INITIATOR_SENDTHUMBNAIL'"
check "the picture arrives byte-identical" cmp -s "$work/send/photo.jpg" "$work/world/phone-images/photo.jpg"
check "and its thumbnail beside it" sh -c "ls '$work/world/phone-images' | grep -q -- '-thumb.jpg$'"

head -c 120000 /dev/urandom | base64 > "$work/send/report.txt"
out=$(run "$build/bin/qxfrontends_printer.exe" send 00:1A:7D:DA:71:03 "$(winpath "$work/send/report.txt")")
echo "$out"
check "the print on the Printer completes" sh -c "echo '$out' | grep -qx 'result complete'"
check "the document arrives byte-identical" cmp -s "$work/send/report.txt" "$work/world/printer-jobs/report.txt"
if [ $failures -ne 0 ]; then
    echo "== stack.log"
    cat "$work/stack.log"
fi
[ $failures -eq 0 ]
