#!/usr/bin/env bash
# screenshot_test.sh BUILD_DIR: shows the framework demo frame (tool bar, tree view, list view,
# status bar) on the build's Wine display and saves it as BUILD_DIR/artifacts/afx_frame.png.
# Fails when the frame does not come up or the picture lacks the tool bar's colours.
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../.." && pwd)
out=$build/artifacts
mkdir -p "$out"
rm -f "$out/afx_frame.ready" "$out/afx_frame.done" "$out/afx_frame.png"
cd "$out"
# Wine draws the caption itself where no window manager runs (otherwise that band stays black)
"$top/scripts/wine-run.sh" "$build" reg add 'HKCU\Software\Wine\AppDefaults\afx_frame_demo.exe\X11 Driver' \
    /v Decorated /d N /f >/dev/null
started=$(date +%s)
"$top/scripts/wine-run.sh" "$build" "$build/bin/afx_frame_demo.exe" &
demo=$!
for _ in $(seq 1 300); do
    [ -s afx_frame.ready ] && break
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.2
done
if [ ! -s afx_frame.ready ]; then
    echo "the demo frame did not come up"
    kill "$demo" 2>/dev/null || true
    exit 1
fi
echo "frame up after $(( $(date +%s) - started )) s"
read -r x y w h < <(tr -d '\r' <afx_frame.ready)
# shellcheck disable=SC1091
. "$build/wine.env"
# the tool bar's enabled images are a red and a green square (the third button has no
# handler and is drawn disabled); a loaded display may need a moment to finish painting
ok=0
for _ in $(seq 1 30); do
    import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage afx_frame.png
    size=$(identify -format '%w %h' afx_frame.png)
    colours=$(convert afx_frame.png -format '%k' info:)
    red=$(convert afx_frame.png -unique-colors txt:- | grep -ci '#C80000' || true)
    green=$(convert afx_frame.png -unique-colors txt:- | grep -ci '#00A000' || true)
    if [ "$size" = "$w $h" ] && [ "$colours" -ge 8 ] && [ "$red" -ge 1 ] && [ "$green" -ge 1 ]; then
        ok=1
        break
    fi
    sleep 0.5
done
touch afx_frame.done
wait "$demo" || true
echo "screenshot $out/afx_frame.png: $size, $colours colours, tool bar red $red green $green"
[ "$ok" -eq 1 ]
