#!/usr/bin/env bash
# dialog_screenshots_check.sh BUILD_DIR MIN_WIDTH MIN_HEIGHT MIN_COLOURS BLACK_BLOCKS NAME...:
# checks the dialogs the frame tests captured, BUILD_DIR/artifacts/NAME.png, and fails when one
# is missing, smaller than MIN_WIDTH x MIN_HEIGHT, has fewer than MIN_COLOURS colours or is more
# than 15 % black (unpainted); with BLACK_BLOCKS "refused", also when a black 17 x 17 square
# survives a dilation (an unpainted area: text strokes are thinner), "allowed" otherwise.
set -euo pipefail
out=$1/artifacts
min_width=$2 min_height=$3 min_colours=$4 blocks=$5
shift 5
status=0
for name in "$@"; do
    if [ ! -s "$out/$name.png" ]; then
        echo "$name: no capture"
        status=1
        continue
    fi
    read -r w h <<<"$(identify -format '%w %h' "$out/$name.png")"
    colours=$(convert "$out/$name.png" -unique-colors txt:- | grep -c '^[0-9]' || true)
    black=$(convert "$out/$name.png" -fill white +opaque black -fill red -opaque black -fill white +opaque red \
        -format '%[fx:round(100*(1-mean.g))]' info:)
    block=0
    if [ "$blocks" = refused ]; then
        block=$(convert "$out/$name.png" -fill white +opaque black -morphology Dilate Square:8 \
            -format '%[fx:minima.r==0?1:0]' info:)
    fi
    echo "screenshot $out/$name.png: $w x $h, $colours colours, black $black %, black block $block"
    if [ "$w" -lt "$min_width" ] || [ "$h" -lt "$min_height" ] || [ "$colours" -lt "$min_colours" ] ||
        [ "$black" -gt 15 ] || [ "$block" != 0 ]; then
        status=1
    fi
done
exit $status
