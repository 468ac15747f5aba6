#!/usr/bin/env bash
# frontends_printer_peers.sh SOURCE BUILD: the main program's printer role
# (qxfrontends_printer.exe over BppApi.dll) on 127.0.0.1 against an independent raw OBEX sender
# (frontends_printer_peer.py: names from outside, an xhtml page, SOAP jobs, five jobs at once, a
# 1 MiB body) and against PrintHost.exe's sender: the document arrives byte-identical and is printed.
set -uo pipefail
source=$1 build=$2
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 0; }
# shellcheck source=../../../../testing/scripts/host_test.sh
. "$source/testing/scripts/host_test.sh"
host_test_begin "$build"
cleanup() {
    end_host "printer did not end"
    remove_work
}
trap cleanup EXIT

make_folders "$work/temp/user" "$work/send"
start_host qxfrontends_printer "$WINE64" "$build/bin/qxfrontends_printer.exe" "$(winpath "$work/temp/user")"
status_port=$(sed -n 's/^listening [0-9]* \([0-9]*\).*/\1/p' "$work/log" | tr -d '\r')

VLT_SOURCE_DIR=$source python3 "$source/apps/QXExplorer/main/tests/frontends_printer_peer.py" "$port" "$status_port" \
    "$work/temp/user" >"$work/raw.log" 2>&1
raw=$?
cat "$work/raw.log"
check "the raw sender's cases hold" test $raw = 0
check "the page was printed as html" grep -q '^printed page.html' "$work/log"
check "the first of five jobs was printed" grep -q '^printed first-job.txt' "$work/log"

address=00:1A:7D:DA:71:0C
export VLT_GOEP_PEERS="$address/1118=tcp:$port;$address/1123=tcp:$status_port"
head -c 150000 /dev/urandom | base64 > "$work/send/report.txt"
"$WINE64" "$build/bin/PrintHost.exe" send $address "$(winpath "$work/send/report.txt")" --type text/plain \
    >"$work/push.log" 2>&1 3>&-
check "PrintHost's push ends well" grep -q '^result 0' "$work/push.log"
for _ in $(seq 300); do grep -q '^printed report.txt' "$work/log" && break; sleep 0.1; done
check "and is printed" grep -q '^printed report.txt' "$work/log"
check "byte-identical" cmp -s "$work/send/report.txt" "$work/temp/user/report.txt"
check "the printer's connection reached the main window" grep -q '^posted WM_BPP_PRT_CONNECTED_MSG' "$work/log"
if [ $failures -ne 0 ]; then
    for log in log push.log; do echo "== $log"; cat "$work/$log"; done
fi
[ $failures -eq 0 ]
