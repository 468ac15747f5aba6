#!/usr/bin/env bash
# run_imaging_hosts.sh SOURCE BUILD: Imaging.dll on JPEGs made by convert (sizes as identify
# reads them, thumbnails within 160x120, what is no JPEG refused); ImagingHost.exe's responder
# on 127.0.0.1 against an independent initiator (bip_client.py) and a second ImagingHost that
# pushes and pulls; then, through BtStackService.exe, a push relayed back to the PC's responder
# and a push to the simulated imaging responder of a device. Every document validates against
# tests/data/bip.xsd.
set -uo pipefail
source=$1 build=$2
for tool in convert identify xmllint python3 cmp; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 0; }
done
# shellcheck source=../../../testing/scripts/host_test.sh
. "$source/testing/scripts/host_test.sh"
host_test_begin "$build"
export VLT_SOURCE_DIR=$source
pipe='\\.\pipe\VeltoraBtStack-imaging-'$$
host="$build/bin/ImagingHost.exe"
schema="$source/lib/bipapi/tests/data/bip.xsd"
cleanup() {
    end_host "host did not end"
    [ -f "$work/stack.pid" ] && kill "$(cat "$work/stack.pid")" 2>/dev/null
    end_process "stack did not end" "$work/stack.pid"
    remove_work
}
trap cleanup EXIT

# a document without its one trailing NUL, when it has one, validates
valid() {
    local file=$1
    if [ "$(tail -c 1 "$file" | od -An -tx1 | tr -d ' ')" = 00 ]; then
        head -c -1 "$file" > "$file.text"
        file=$file.text
    fi
    xmllint --noout --schema "$schema" "$file" 2>/dev/null
}
# a JPEG within 160 x 120
small_jpeg() {
    local shape
    shape=$(identify -format '%m %w %h' "$1" 2>/dev/null) || return 1
    set -- $shape
    [ "$1" = JPEG ] && [ "$2" -le 160 ] && [ "$3" -le 120 ]
}
# each run ends within three minutes, whatever happens to it
run() { timeout 180 "$WINE64" "$host" "$@" 3>&- 2>&1 | tr -d '\r'; }

make_folders "$work/pics" "$work/thumbs" "$work/images" "$work/py" "$work/pulled" "$work/relayed" "$work/stack/phone-images"
convert -size 640x480 gradient:red-blue -quality 85 "$work/pics/photo.jpg"
convert -size 4000x3000 gradient:white-green -quality 60 "$work/pics/large.jpg"
convert -size 1x1 xc:white "$work/pics/one.jpg"
convert -size 800x600 gradient:yellow-black -interlace JPEG "$work/pics/progressive.jpg"
for pic in photo large one progressive; do
    file="$work/pics/$pic.jpg"
    check "$pic: the size identify reads" test "$(run size "$(winpath "$file")")" = "size $(identify -format '%w %h' "$file")"
    name=$(run thumb "$(winpath "$file")" "$(winpath "$work/thumbs")" | sed -n 's/^thumb //p')
    check "$pic: a thumbnail within 160x120" small_jpeg "$work/thumbs/$name"
done
head -c 300 "$work/pics/photo.jpg" > "$work/pics/cut.jpg"
convert -size 8x8 xc:red "png:$work/pics/png.jpg"
rm -f "$work/thumbs"/*
run thumb "$(winpath "$work/pics/png.jpg")" "$(winpath "$work/thumbs")" >/dev/null
check "a PNG named .jpg makes no thumbnail" test -z "$(ls "$work/thumbs")"
check "nor has it a JPEG size" test "$(run size "$(winpath "$work/pics/png.jpg")" | head -c 4)" != size
run thumb "$(winpath "$work/pics/cut.jpg")" "$(winpath "$work/thumbs")" >/dev/null
check "a truncated JPEG leaves nothing or a thumbnail" sh -c "[ -z \"\$(ls '$work/thumbs')\" ] || identify '$work/thumbs'/* >/dev/null"

# the responder on the loopback
start_host ImagingHost "$WINE64" "$host" respond "$(winpath "$work/images")" --tcp
timeout 180 python3 "$source/lib/bipapi/tests/bip_client.py" "$port" "$work/images" "$work/pics/photo.jpg" "$work/py" \
    > "$work/py.log" 2>&1
check "the independent initiator's checks" test $? -eq 0 || cat "$work/py.log"
for doc in capabilities descriptor listing properties; do
    check "$doc validates" valid "$work/py/$doc.xml"
done
check "its thumbnail is within 160x120" small_jpeg "$work/py/thumbnail.jpg"
# what is no picture goes before the next initiators ask for every image's thumbnail
rm -f "$work/images/up.jpg"

# GoepImage's peers name an address as it is written, most significant byte first
peers="00:1A:7D:DA:71:0B=tcp:$port"
push=$(VLT_GOEP_PEERS=$peers run push 00:1A:7D:DA:71:0B "$(winpath "$work/pics/progressive.jpg")")
check "a push from another process ends well" sh -c "echo '$push' | grep -qx 'result 0x20'"
check "and counts its progress" sh -c "echo '$push' | grep -q '^progress [0-9]* [0-9]*'"
check "the pushed image arrives whole" cmp -s "$work/pics/progressive.jpg" "$work/images/progressive.jpg"
pull=$(VLT_GOEP_PEERS=$peers run pull 00:1A:7D:DA:71:0B "$(winpath "$work/pulled")")
check "a pull from another process ends well ($pull)" sh -c "echo '$pull' | grep -qx 'result 0x20'"
for doc in "$work/pulled"/capabilities.xml "$work/pulled"/listing.xml "$work/pulled"/[0-9]*[0-9].xml; do
    check "pulled $(basename "$doc") validates" valid "$doc"
done
same=
for image in "$work/pulled"/[0-9]*[0-9].jpg; do
    cmp -s "$image" "$work/pics/progressive.jpg" && same=$image
done
check "the pulled image is the pushed one" test -n "$same"
check "its thumbnail is within 160x120" small_jpeg "${same%.jpg}-thumb.jpg"
end_host "the responder did not end"
check "the thumbs folder is empty again, and goes with the responder" test ! -e "$work/images/thumbs"
check "the responder told of the connections" grep -q '^connected 0' "$work/log"

# through the stack: a laptop relays its imaging channel back to the PC; a phone takes pictures
cat > "$work/stack/imaging.scenario" <<'SCENARIO'
[device]
address = 00:1A:7D:DA:71:0E
name = Laptop
class = 0x3E010C
services = 0x111B
pairing = accept
service = 0x111B relay-to-pc

[device]
address = 00:1A:7D:DA:71:0F
name = Phone
class = 0x5A020C
services = 0x111B
pairing = accept
service = 0x111B imaging-responder phone-images
SCENARIO
"$WINE64" "$build/bin/BtStackService.exe" --scenario "$(winpath "$work/stack/imaging.scenario")" --pipe "$pipe" \
    >/dev/null 2>&1 3>&- &
echo $! > "$work/stack.pid"
export VLT_STACK_PIPE=$pipe
rm -f "$work/in"
start_host ImagingHost "$WINE64" "$host" respond "$(winpath "$work/relayed")"
for _ in $(seq 600); do grep -q '^channel' "$work/log" && break; sleep 0.1; done
check "the responder serves a channel of the stack" grep -q '^channel [1-9]' "$work/log"
relayed=$(run push 00:1A:7D:DA:71:0E "$(winpath "$work/pics/photo.jpg")")
check "a push relayed to the PC's responder ends well ($relayed)" sh -c "echo '$relayed' | grep -qx 'result 0x20'"
check "and arrives whole" cmp -s "$work/pics/photo.jpg" "$work/relayed/photo.jpg"
end_host "the relayed responder did not end"
phone=$(run push 00:1A:7D:DA:71:0F "$(winpath "$work/pics/photo.jpg")")
check "a push to the phone's responder ends well ($phone)" sh -c "echo '$phone' | grep -qx 'result 0x20'"
check "the phone holds the image" cmp -s "$work/pics/photo.jpg" "$work/stack/phone-images/photo.jpg"
check "identify reads it" identify "$work/stack/phone-images/photo.jpg"
check "and its thumbnail" small_jpeg "$(ls "$work/stack/phone-images"/*-thumb.jpg 2>/dev/null | head -1)"
if [ $failures -ne 0 ]; then
    echo "independent initiator:"; cat "$work/py.log"; echo "host log:"; cat "$work/log"
    echo "push: $push"; echo "pull: $pull"
fi
exit $failures
