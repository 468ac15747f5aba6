#!/usr/bin/env bash
# dialog_screenshots_check.sh BUILD_DIR: checks the dialogs qxwindow_frame_tests captured,
# BUILD_DIR/artifacts/qxexplorer_service_properties.png and qxexplorer_connect_on_open.png, and
# fails when one is missing, too small, nearly one colour, or largely black (unpainted).
set -euo pipefail
out=$1/artifacts
status=0
for name in qxexplorer_service_properties qxexplorer_connect_on_open; do
    if [ ! -s "$out/$name.png" ]; then
        echo "$name: no capture"
        status=1
        continue
    fi
    size=$(identify -format '%w %h' "$out/$name.png")
    read -r w h <<<"$size"
    colours=$(convert "$out/$name.png" -unique-colors txt:- | grep -c '^[0-9]' || true)
    black=$(convert "$out/$name.png" -fill white +opaque black -fill red -opaque black -fill white +opaque red \
        -format '%[fx:round(100*(1-mean.g))]' info:)
    echo "screenshot $out/$name.png: $w x $h, $colours colours, black $black %"
    if [ "$w" -lt 200 ] || [ "$h" -lt 60 ] || [ "$colours" -lt 3 ] || [ "$black" -gt 15 ]; then
        status=1
    fi
done
exit $status
