#!/usr/bin/env bash
# run_print_host.sh SOURCE BUILD: PrintHost.exe prints to PrintHost.exe over the GOEP loopback
# (the job and status channels on two ports of 127.0.0.1): 200 KB by SimplePush, a job with
# CreateJob and SendDocument, a GetEvent; python3 parses every SOAP answer with xml.etree. Then
# an independent raw OBEX sender (bpp_raw_sender.py) runs its cases against the printer, and
# against a second one that demands a password.
set -uo pipefail
source=$1 build=$2
for tool in python3 cmp; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 0; }
done
# shellcheck source=../../../testing/scripts/host_test.sh
. "$source/testing/scripts/host_test.sh"
host_test_begin "$build"
cleanup() {
    end_host "printer did not end"
    remove_work
}
trap cleanup EXIT

mkdir -p "$work/printed" "$work/send" "$work/soap"
start_host PrintHost "$WINE64" "$build/bin/PrintHost.exe" printer "$(winpath "$work/printed")" --tcp
status_port=$(sed -n 's/^listening [0-9]* \([0-9]*\).*/\1/p' "$work/log" | tr -d '\r')
address=00:1A:7D:DA:71:09
export VLT_GOEP_PEERS="$address/1118=tcp:$port;$address/1123=tcp:$status_port"

head -c 204800 /dev/urandom > "$work/send/big.bin"
"$WINE64" "$build/bin/PrintHost.exe" send $address "$(winpath "$work/send/big.bin")" >"$work/push.log" 2>&1 3>&-
check "a 200 KB SimplePush ends well" grep -q '^result 0' "$work/push.log"
check "and arrives whole" cmp -s "$work/send/big.bin" "$work/printed/big.bin"
check "with progress to its end" grep -q '^progress 204800 204800' "$work/push.log"

printf '<html><body>a page</body></html>' > "$work/send/page.xhtml"
"$WINE64" "$build/bin/PrintHost.exe" send $address "$(winpath "$work/send/page.xhtml")" --job --events \
    --type application/vnd.pwg-xhtml-print+xml --soap "$(winpath "$work/soap")" >"$work/job.log" 2>&1 3>&-
check "a job ends well" grep -q '^result 0' "$work/job.log"
check "its document arrives whole" cmp -s "$work/send/page.xhtml" "$work/printed/page.xhtml"
check "a GetEvent document came" grep -q '^event document' "$work/job.log"
jobid=$(sed -n 's/^jobid \([0-9]*\).*/\1/p' "$work/job.log" | tr -d '\r')
check "the printer saw SendDocument of job $jobid" grep -q "operation 0008 status 0 job $jobid" "$work/log"
check "every SOAP answer parses, the CreateJob one with the App Params JobId" python3 - "$work/soap" "$jobid" <<'PY'
import os, sys, xml.etree.ElementTree as ET
names = sorted(os.listdir(sys.argv[1]))
ids = []
for name in names:
    text = open(os.path.join(sys.argv[1], name), "rb").read()
    root = ET.fromstring(text.split(b"\r\n\r\n", 1)[1])
    ids += [e.text for e in root.iter() if e.tag.endswith("JobId")]
sys.exit(0 if len(names) == 2 and ids and ids[0] == sys.argv[2] else 1)
PY

VLT_SOURCE_DIR=$source python3 "$source/lib/bppapi/tests/bpp_raw_sender.py" "$port" "$status_port" "$work/printed" \
    >"$work/raw.log" 2>&1
raw=$?
cat "$work/raw.log"
check "the raw sender's cases hold" test $raw = 0
check "CreatePreciseJob was found" grep -q 'event 83 channel 81 operation 0200' "$work/log"
check "the outside name became one of the printer's" test -f "$work/printed/document-1.bin"
end_host "printer did not end"

# a printer that demands a password
mkdir -p "$work/guarded"
rm -f "$work/in"
start_host PrintHost "$WINE64" "$build/bin/PrintHost.exe" printer "$(winpath "$work/guarded")" --tcp --password secret
VLT_SOURCE_DIR=$source python3 "$source/lib/bppapi/tests/bpp_raw_sender.py" auth "$port" secret >"$work/auth.log" 2>&1
raw=$?
cat "$work/auth.log"
check "the authentication cases hold" test $raw = 0
status_port=$(sed -n 's/^listening [0-9]* \([0-9]*\).*/\1/p' "$work/log" | tr -d '\r')
export VLT_GOEP_PEERS="$address/1118=tcp:$port;$address/1123=tcp:$status_port"
printf 'guarded' > "$work/send/guarded.txt"
"$WINE64" "$build/bin/PrintHost.exe" send $address "$(winpath "$work/send/guarded.txt")" --password secret \
    >"$work/guarded.log" 2>&1 3>&-
check "our sender answers the challenge" cmp -s "$work/send/guarded.txt" "$work/guarded/guarded.txt"
"$WINE64" "$build/bin/PrintHost.exe" send $address "$(winpath "$work/send/guarded.txt")" --password wrong \
    >"$work/wrong.log" 2>&1 3>&-
check "a wrong password is refused" grep -q '^result 65' "$work/wrong.log"
check "nothing arrived from the unverified peers" test "$(ls "$work/guarded")" = guarded.txt
if [ $failures -ne 0 ]; then
    for log in log push.log job.log guarded.log wrong.log; do echo "== $log"; cat "$work/$log"; done
fi
exit $failures
