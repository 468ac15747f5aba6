#!/usr/bin/env bash
# devices_screenshot_check.sh BUILD_DIR: the window qxexplorer_process_tests captured after a
# discovery (BUILD_DIR/artifacts/qxexplorer_devices.png) is 700 x 500, has no unpainted (black)
# area and at least 16 colours.
set -euo pipefail
shot=$1/artifacts/qxexplorer_devices.png
if [ ! -s "$shot" ]; then
    echo "no capture $shot"
    exit 1
fi
size=$(identify -format '%w %h' "$shot")
colours=$(convert "$shot" -unique-colors txt:- | grep -c '^[0-9]' || true)
# the frame's caption and borders are the display's to draw (left black while it has none):
# only the client area counts
black=$(convert "$shot" -crop 690x460+5+30 +repage -fill white +opaque black -fill red -opaque black -fill white +opaque red \
    -format '%[fx:round(w*h*(1-mean.g))]' info:)
echo "screenshot $shot: $size, $colours colours, black pixels $black"
[ "$size" = "700 500" ] && [ "$colours" -ge 16 ] && [ "$black" -lt 3000 ]
