#!/usr/bin/env bash
# dialog_screenshots_check.sh BUILD_DIR: checks the questions qxprofile_frame_tests captured,
# BUILD_DIR/artifacts/qxexplorer_a2dp_request.png and qxexplorer_hf_request.png, and fails when
# one is missing, too small, has fewer than 8 colours, or has a black area (unpainted).
set -euo pipefail
out=$1/artifacts
status=0
for name in qxexplorer_a2dp_request qxexplorer_hf_request; do
    if [ ! -s "$out/$name.png" ]; then
        echo "$name: no capture"
        status=1
        continue
    fi
    read -r w h <<<"$(identify -format '%w %h' "$out/$name.png")"
    colours=$(convert "$out/$name.png" -unique-colors txt:- | grep -c '^[0-9]' || true)
    # the share of pure black pixels, and whether a black square survives: a black block is an
    # unpainted area (text strokes are thinner): a black 17 x 17 square survives the dilation
    black=$(convert "$out/$name.png" -fill white +opaque black -fill red -opaque black -fill white +opaque red \
        -format '%[fx:round(100*(1-mean.g))]' info:)
    block=$(convert "$out/$name.png" -fill white +opaque black -morphology Dilate Square:8 \
        -format '%[fx:minima.r==0?1:0]' info:)
    echo "screenshot $out/$name.png: $w x $h, $colours colours, black $black %, black block $block"
    if [ "$w" -lt 300 ] || [ "$h" -lt 100 ] || [ "$colours" -lt 8 ] || [ "$black" -gt 15 ] || [ "$block" != 0 ]; then
        status=1
    fi
done
exit $status
