#!/usr/bin/env bash
# run_print_stack.sh SOURCE BUILD: PrintHost.exe prints through BtStackService.exe: to the
# default world's Printer (its bpp-printer kind stores into printer-jobs), simply, by job with a
# GetEvent, and to a copy of it that demands a password; then, through a device relaying
# 0x1118 and 0x1123 to the PC, to a PrintHost printer in another process, which the relay finds
# by the record it published. python3 parses every SOAP answer the sender got.
set -uo pipefail
source=$1 build=$2
for tool in python3 cmp; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 0; }
done
# shellcheck source=../../../testing/scripts/host_test.sh
. "$source/testing/scripts/host_test.sh"
host_test_begin "$build"
pipe='\\.\pipe\VeltoraBtStack-print-'$$
cleanup() {
    end_host "printer did not end"
    [ -f "$work/stack.pid" ] && kill "$(cat "$work/stack.pid")" 2>/dev/null
    end_process "stack did not end" "$work/stack.pid"
    remove_work
}
trap cleanup EXIT

mkdir -p "$work/world" "$work/send" "$work/soap" "$work/printed"
cp "$build/bin/default.scenario" "$work/world/default.scenario"
cat >> "$work/world/default.scenario" <<'SCENARIO'

[device]
address = 00:1A:7D:DA:71:0B
name = Guarded Printer
class = 0x040680
services = 0x1118 0x1123
pairing = accept
service = 0x1118 bpp-printer guarded-jobs --password secret
service = 0x1123 bpp-printer guarded-jobs --password secret

[device]
address = 00:1A:7D:DA:71:0C
name = Print Relay
class = 0x040680
services = 0x1118 0x1123
pairing = accept
service = 0x1118 relay-to-pc
service = 0x1123 relay-to-pc
SCENARIO
"$WINE64" "$build/bin/BtStackService.exe" --scenario "$(winpath "$work/world/default.scenario")" --pipe "$pipe" \
    >"$work/stack.log" 2>&1 3>&- &
echo $! > "$work/stack.pid"
export VLT_STACK_PIPE=$pipe
# the stack says when it serves its pipe
for _ in $(seq 600); do grep -q 'serving' "$work/stack.log" && break; sleep 0.1; done
check "the stack serves its pipe" grep -q 'serving' "$work/stack.log"

# send ADDRESS FILE LOG [options]: PrintHost's sender
send() {
    local address=$1 file=$2 log=$3
    shift 3
    timeout 120 "$WINE64" "$build/bin/PrintHost.exe" send "$address" "$(winpath "$file")" "$@" >"$log" 2>&1 3>&-
}

head -c 100000 /dev/urandom > "$work/send/simple.bin"
send 00:1A:7D:DA:71:03 "$work/send/simple.bin" "$work/simple.log"
check "a SimplePush to the default Printer ends well" grep -q '^result 0' "$work/simple.log"
check "and lands byte for byte in printer-jobs" cmp -s "$work/send/simple.bin" "$work/world/printer-jobs/simple.bin"

printf 'page of a job' > "$work/send/job.txt"
send 00:1A:7D:DA:71:03 "$work/send/job.txt" "$work/job.log" --job --events --type text/plain --soap "$(winpath "$work/soap")"
check "a job with a GetEvent ends well" grep -q '^result 0' "$work/job.log"
check "its document lands in printer-jobs" cmp -s "$work/send/job.txt" "$work/world/printer-jobs/job.txt"
jobid=$(sed -n 's/^jobid \([0-9]*\).*/\1/p' "$work/job.log" | tr -d '\r')
check "every SOAP answer parses, CreateJob's JobId is the App Params one ($jobid)" python3 - "$work/soap" "$jobid" <<'PY'
import os, sys, xml.etree.ElementTree as ET
names = sorted(os.listdir(sys.argv[1]))
ids = []
for name in names:
    text = open(os.path.join(sys.argv[1], name), "rb").read()
    root = ET.fromstring(text.split(b"\r\n\r\n", 1)[1])
    ids += [e.text for e in root.iter() if e.tag.endswith("JobId")]
sys.exit(0 if len(names) == 2 and ids and ids[0] == sys.argv[2] else 1)
PY

printf 'guarded page' > "$work/send/guarded.txt"
send 00:1A:7D:DA:71:0B "$work/send/guarded.txt" "$work/guarded.log" --password secret
check "the guarded printer takes the password" cmp -s "$work/send/guarded.txt" "$work/world/guarded-jobs/guarded.txt"
send 00:1A:7D:DA:71:0B "$work/send/guarded.txt" "$work/unguarded.log"
check "and refuses a sender without it" grep -q '^result 65' "$work/unguarded.log"

# a printer on the PC, reached through the relaying device by its published record
start_host PrintHost "$WINE64" "$build/bin/PrintHost.exe" printer "$(winpath "$work/printed")"
head -c 50000 /dev/urandom > "$work/send/relayed.bin"
send 00:1A:7D:DA:71:0C "$work/send/relayed.bin" "$work/relay.log" --job --events
check "a job through the relay ends well" grep -q '^result 0' "$work/relay.log"
check "and lands byte for byte at the PC's printer" cmp -s "$work/send/relayed.bin" "$work/printed/relayed.bin"
check "the PC's printer answered the GetEvent on its status channel" grep -q 'event 83 channel 82 operation 0100' "$work/log"
if [ $failures -ne 0 ]; then
    for log in simple.log job.log guarded.log unguarded.log relay.log log; do echo "== $log"; cat "$work/$log"; done
fi
exit $failures
