#!/usr/bin/env bash
# link_process_test.sh SOURCE_DIR BUILD_DIR: btfolder_link.exe drives the real main program.
# BtStackService.exe serves the default scenario on a pipe of its own, QXExplorer.exe brings
# the stack up on it (VLT_DEVENV=stack-service), then the link registers from its hidden view
# window and runs the device search, the Phone's service search and the listing of its
# file-transfer folder. The transcripts are kept in BUILD_DIR/artifacts/btfolder_link_*.txt.
set -euo pipefail
src=$1
build=$2
bin=$build/bin
out=$build/artifacts
mkdir -p "$out"
# shellcheck source=program_start.sh
. "$src/apps/QXExplorer_VF/BtFolderView/tests/program_start.sh"
trap 'stop_program $program $stack; [ "$program_crashed" -eq 0 ] || exit 1' EXIT
start_program btfolder_link

link() {
    local name=$1
    shift
    local rc=0
    "$WINE64" "$bin/btfolder_link.exe" "$@" </dev/null 2>/dev/null | tr -d '\r' >"$out/btfolder_link_$name.txt" || rc=$?
    cat "$out/btfolder_link_$name.txt"
    return $rc
}
expect() {
    grep -qF -- "$2" "$out/btfolder_link_$1.txt" || { echo "missing in $1: $2"; exit 1; }
}

link search 120 search
expect search 'inbox '
expect search 'adapter 00:1B:DC:0F:10:01'
expect search 'status 12'
expect search 'status 3'
for device in '00:1A:7D:DA:71:01 "Phone"' '00:1A:7D:DA:71:02 "Headset"' '00:1A:7D:DA:71:03 "Printer"' \
              '00:1A:7D:DA:71:04 "Laptop"'; do
    expect search "device $device"
done

link services 120 services 00:1A:7D:DA:71:01
expect services 'status 4'
expect services 'service 00:1A:7D:DA:71:01 0x1106'

# the listing of the Phone's file-transfer root, browsed by the main program; its records are
# kept and read back by request_reader.py
rm -f "$out"/btfolder_link_list_*.bin
VLT_LINK_PAYLOADS=$(winpath "$out/btfolder_link_list_") link list 120 list 00:1A:7D:DA:71:01
for entry in '"notes.txt" folder=0' '"Pictures" folder=1' '"readme.txt" folder=0'; do
    expect list "entry $entry"
done
python3 "$src/apps/QXExplorer_VF/BtFolderView/tests/request_reader.py" --listings "$out" btfolder_link_list_ \
    >"$out/btfolder_link_list_read.txt"
cat "$out/btfolder_link_list_read.txt"
diff <(grep '^entry' "$out/btfolder_link_list.txt") "$out/btfolder_link_list_read.txt"
