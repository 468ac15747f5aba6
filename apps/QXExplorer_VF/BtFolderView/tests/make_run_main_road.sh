#!/usr/bin/env bash
# make_run_main_road.sh SOURCE_DIR BUILD_DIR: a user's first hour with `make run`. scripts/run.sh
# runs its steps (scripts/run.d: the installation, the stack service on a world of this run's
# own, QXExplorer.exe, the serving hosts, explorer.exe on the Bluetooth folder) with its data in
# a temporary folder, then this script, as its driver, walks the main road it prints through
# the folder's commands, as a user would:
#   1. discover             the four devices listed
#   2. open the Phone       its services listed
#   3. browse its files     readme.txt, notes.txt, Pictures; "Get File" of readme.txt brings it
#                           to the PC folder the destination dialog names, byte for byte
#   4. send a file          "Put File" in the phone's folder with the PC file the file dialog
#                           names: it arrives in the phone's files byte for byte and is listed
#   5. push a business card the Phone's "Object Push" service's "Put Business Card": the contact
#                           dialog lists the Outlook stand-in's contacts, Anna Berg is chosen and
#                           her card arrives in the phone's inbox, read by python3-vobject
#   6. sync with Outlook    the Phone's "SYNC" (IrMC synchronisation) service's command: the
#                           phone's contacts reach the Outlook stand-in's store
#   7. print a document     the Printer's printing service opened with the document the file
#                           dialog names: the printer's jobs folder receives it byte for byte
# Each step leaves BUILD_DIR/artifacts/first_hour_N_STEP.png (checked for its size, its colours
# and no black area) and the rows it saw in first_hour_N_STEP.txt; the run's output is
# first_hour_run.txt. Every wait is on the folder's rows or a file, with a deadline only a
# fault reaches. The program runs with its debug trace on (RUN_TRACE): a step that fails leaves
# the screen as first_hour_failed.png, the view's rows and the program's trace as
# first_hour_trace.txt, and prints the trace's last lines of the commands and the synchronisation.
set -euo pipefail
src=$1
build=$2
out=$build/artifacts
bin=$build/bin

if [ "${3:-}" != drive ]; then
    mkdir -p "$out"
    rm -f "$out"/first_hour_*
    data=$(mktemp -d)
    trap 'rm -rf "$data"' EXIT
    # shellcheck disable=SC1091
    . "$build/wine.env" 2>/dev/null || "$src/scripts/wine-harness.sh" start "$build"
    # shellcheck disable=SC1091
    . "$build/wine.env"
    # Wine draws the caption itself where no window manager runs
    "$WINE64" reg add 'HKCU\Software\Wine\AppDefaults\explorer.exe\X11 Driver' /v Decorated /d N /f \
        </dev/null >/dev/null 2>&1
    status=0
    # the PC's folder that receives the phone's file, and the file the PC sends
    mkdir -p "$data/pc" "$data/send"
    head -c 70000 /dev/urandom >"$data/send/to-the-phone.bin"
    mkdir -p "$data/print"
    { echo "A letter printed on the Printer"; seq 1 2000; } >"$data/print/letter.txt"
    # shellcheck source=SCRIPTDIR/../../../../scripts/wine-path.sh
    . "$src/scripts/wine-path.sh"
    # every question is answered as a user would, and logged: the destination folder, the
    # contact whose card is pushed (in the real dialog), the document to print and the file to
    # send are chosen, every box is answered OK
    VLT_PROMPTS="Select Destination Folder=path:$(winpath "$data/pc")|#115=drive:Anna Berg|Select Print File=path:$(winpath "$data/print/letter.txt")|*=path:$(winpath "$data/send/to-the-phone.bin")" \
        VLT_PROMPT_LOG="$(winpath "$data/prompts.txt")" \
        RUN_TRACE=1 RUN_DATA=$data BUILD_ROOT=$(dirname "$build") RUN_DRIVER="bash '$0' '$src' '$build' drive" \
        bash "$src/scripts/run.sh" >"$out/first_hour_run.txt" 2>&1 || status=$?
    cat "$out/first_hour_run.txt"
    # the driver's own Windows programs print into the run's output
    # shellcheck source=SCRIPTDIR/../../../../scripts/wine-crash.sh
    . "$src/scripts/wine-crash.sh"
    if [ -n "$(wine_crashes "$out/first_hour_run.txt")" ] && [ "$status" -eq 0 ]; then
        echo "main road: a Windows program of the run took an unhandled exception"
        status=1
    fi
    [ ! -e "$data/prompts.txt" ] || cp "$data/prompts.txt" "$out/first_hour_prompts.txt"
    exit "$status"
fi

# the driver, inside the run: BUILD, RUN_DATA and the harness's environment are set
world=$RUN_DATA/world
pc=$RUN_DATA/pc
sent=$RUN_DATA/send/to-the-phone.bin
step() { echo "main road: $*"; }
prefix=first_hour
# shellcheck source=explorer_driving.sh
. "$src/apps/QXExplorer_VF/BtFolderView/tests/explorer_driving.sh"

# what a failed step leaves: the screen, the rows and the program's trace
failed() {
    local status=$?
    [ "$status" -eq 0 ] && return 0
    step "failed ($status): the screen is first_hour_failed.png, the program's trace first_hour_trace.txt"
    import -display "$DISPLAY" -window root "$out/first_hour_failed.png" || true
    driver rows || true
    sed -nE 's/^[0-9a-f]+:warn:debugstr:OutputDebugString[AW] //p' "$BUILD/QXExplorer.log" >"$out/first_hour_trace.txt" || true
    grep -E 'OnCopyData|Sync|sync|RECV|PROV' "$out/first_hour_trace.txt" | tail -n 40 || true
    return "$status"
}
trap failed EXIT

# arrived FILE SOURCE SECONDS: waits until FILE holds SOURCE's bytes
arrived() {
    for _ in $(seq 1 $(($3 * 2))); do
        cmp -s "$1" "$2" && return 0
        sleep 0.5
    done
    step "$1 did not arrive as $2"
    ls -l "$(dirname "$1")" || true
    return 1
}

step "1. discover"
act send 32778
rows 1_discover 90 Phone Headset Printer Laptop >/dev/null
picture first_hour_1_discover

step "2. open the Phone"
open_row Phone 90
rows 2_phone 90 'File Transfer' >/dev/null
picture first_hour_2_phone

step "3. browse its files"
open_row 'File Transfer' 90
rows 3_files 90 readme.txt notes.txt Pictures >/dev/null
picture first_hour_3_files
# copied to the PC: the phone's readme.txt, its destination chosen in the folder dialog
pick readme.txt 90
act user 10
arrived "$pc/readme.txt" "$world/phone-files/readme.txt" 90
picture first_hour_3_files_copied

step "4. send a file to the Phone"
# the PC's file chosen in the file dialog; the folder is listed again with it. While the copy's
# connection is still closing the folder says "FTP is busy,please wait" (its box is answered and
# logged), and a user tries again: so does this, at each such box
busy() { grep -c "FTP is busy" "$RUN_DATA/prompts.txt" 2>/dev/null || true; }
put=0
for _ in $(seq 1 120); do
    seen=$(busy)
    act user 9
    for _ in $(seq 1 180); do
        cmp -s "$world/phone-files/to-the-phone.bin" "$sent" && { put=1; break 2; }
        [ "$(busy)" -gt "$seen" ] && break
        sleep 0.5
    done
done
[ "$put" -eq 1 ] || arrived "$world/phone-files/to-the-phone.bin" "$sent" 0
rows 4_sent 90 readme.txt to-the-phone.bin >/dev/null
picture first_hour_4_sent

step "5. push a business card"
# back to the folder's root, the Phone's services, then its object-push service's "Put Business
# Card": the contact dialog shows the Outlook stand-in's contacts and Anna Berg is chosen. As a
# user who sees the File Transfer row still "Connected" would, this waits until it reads
# "Disconnected"
act open
rows 5_devices 90 Phone >/dev/null
open_row Phone 90
for _ in $(seq 1 180); do
    rows 5_phone 90 'Object Push' SYNC | grep -F '"File Transfer"' | grep -qF '"Disconnected"' && break
    sleep 0.5
done
inbox=$world/phone-inbox
before=("$inbox"/*)
pick 'Object Push' 90
act user 5
# the inbox keeps a push under a name of its own until it is whole: a new .vcf is the whole card
new_card() {
    local file old
    for file in "$inbox"/*.vcf "$inbox"/*.VCF; do
        [ -e "$file" ] || continue
        for old in "${before[@]}"; do [ "$file" = "$old" ] && continue 2; done
        echo "$file"
        return 0
    done
    return 1
}
card=
for _ in $(seq 1 180); do
    card=$(new_card) && break
    sleep 0.5
done
[ -n "$card" ] || { step "no business card arrived in $inbox"; ls -l "$inbox"; exit 1; }
# read by python3-vobject (Debian's python): the card is Anna Berg's, with her address. Outlook's
# contact gives its "file as" text as the card's FN: the sample's Anna Berg has none, and a 2.1
# card needs none, so FN is read only when there is one
/usr/bin/python3 - "$card" <<'CARD'
import sys
import vobject
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    card = vobject.readOne(f.read())
fn = card.fn.value if "fn" in card.contents else None
got = (card.n.value.family, card.n.value.given, [e.value for e in card.contents.get("email", [])])
want = ("Berg", "Anna", ["anna.berg@example.com"])
print("main road: the pushed card reads", got, "FN", fn)
sys.exit(0 if got == want and fn in (None, "Anna Berg") else f"the pushed card reads {got} FN {fn}, not {want}")
CARD
picture first_hour_5_card

step "6. sync the contacts with Outlook"
# back on the Phone's services, its synchronisation service's command
pick SYNC 90
act send 32792
# the phone's own card reaches Outlook's store (the sample store does not hold Oskar Lind)
synced=0
for _ in $(seq 1 180); do
    grep -q "Oskar" "$RUN_DATA/stores/outlook.store" && { synced=1; break; }
    sleep 0.5
done
[ "$synced" -eq 1 ] || { step "the phone's contacts did not reach Outlook's store"; exit 1; }
picture first_hour_6_sync

step "7. print a document"
# back to the folder's root, the Printer's services, then its printing service opened: the
# file dialog names the letter, which the printer's jobs folder receives as it is
act open
rows 7_devices 90 Printer >/dev/null
open_row Printer 90
rows 7_printer 90 'Basic Printing' >/dev/null
open_row 'Basic Printing' 90
arrived "$world/printer-jobs/letter.txt" "$RUN_DATA/print/letter.txt" 90
picture first_hour_7_printed
step "done"
