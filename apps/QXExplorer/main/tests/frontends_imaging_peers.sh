#!/usr/bin/env bash
# frontends_imaging_peers.sh SOURCE BUILD: the main program's imaging initiator
# (qxfrontends_imager.exe over BipApi.dll) pushes a picture to an independent raw OBEX responder
# that asks for the thumbnail (frontends_imaging_responder.py; both bodies byte-checked) and to
# ImagingHost.exe's responder (the picture arrives byte-identical).
set -uo pipefail
source=$1 build=$2
for tool in python3 convert cmp; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 0; }
done
# shellcheck source=../../../../testing/scripts/host_test.sh
. "$source/testing/scripts/host_test.sh"
host_test_begin "$build"
responder=
cleanup() {
    [ -n "$responder" ] && { kill "$responder" 2>/dev/null; wait "$responder" 2>/dev/null; }
    end_host "the responder did not end"
    remove_work
}
trap cleanup EXIT
# each push ends within three minutes, whatever happens to it; its output goes through a file,
# since a Wine process that the push starts (the desktop's) may keep a pipe open for good
push() {
    timeout 180 "$WINE64" "$build/bin/qxfrontends_imager.exe" "$@" >"$work/push.log" 2>&1 3>&- </dev/null
    tr -d '\r' <"$work/push.log"
}

mkdir -p "$work/pics" "$work/images"
convert -size 320x240 gradient:red-blue -quality 85 "$work/pics/photo.jpg"

VLT_SOURCE_DIR=$source python3 "$source/apps/QXExplorer/main/tests/frontends_imaging_responder.py" \
    "$work/pics/photo.jpg" >"$work/python.log" 2>&1 &
responder=$!
for _ in $(seq 600); do grep -q '^listening' "$work/python.log" && break; sleep 0.1; done
python_port=$(sed -n 's/^listening \([0-9]*\).*/\1/p' "$work/python.log")
out=$(VLT_GOEP_PEERS="00:1A:7D:DA:71:0A=tcp:$python_port" push 00:1A:7D:DA:71:0A "$(winpath "$work/pics/photo.jpg")")
echo "$out"
check "the push with its thumbnail completes, and its disconnect" sh -c "echo '$out' | grep -qx 'result complete'"
check "the thumbnail was asked for" sh -c "echo '$out' | grep -qx 'message WM_BIP_INITIATOR_SENDTHUMBNAIL'"
wait "$responder"
status=$?
responder=
cat "$work/python.log"
check "the responder's checks hold" test $status -eq 0

start_host ImagingHost "$WINE64" "$build/bin/ImagingHost.exe" respond "$(winpath "$work/images")" --tcp
out=$(VLT_GOEP_PEERS="00:1A:7D:DA:71:0B=tcp:$port" push 00:1A:7D:DA:71:0B "$(winpath "$work/pics/photo.jpg")")
echo "$out"
check "a push to ImagingHost's responder completes, and its disconnect" sh -c "echo '$out' | grep -qx 'result complete'"
check "and arrives byte-identical" cmp -s "$work/pics/photo.jpg" "$work/images/photo.jpg"
end_host "the responder did not end"
[ $failures -eq 0 ]
