#!/usr/bin/env bash
# screenshot_test.sh BUILD_DIR: starts QXExplorer.exe on the build's Wine display, shows its
# hidden 700 x 500 frame (the program never shows it itself) and saves it as
# BUILD_DIR/artifacts/qxexplorer_frame.png. Fails when the frame does not come up, when the
# picture lacks the tool bars' colours, or when an area is left unpainted (black).
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../../.." && pwd)
# shellcheck source=SCRIPTDIR/../../../../scripts/wine-path.sh
. "$top/scripts/wine-path.sh"
out=$build/artifacts
mkdir -p "$out"
rm -f "$out/qxexplorer_frame.png"
run() { "$top/scripts/wine-run.sh" "$build" "$@"; }
# Wine draws the caption itself where no window manager runs (otherwise that band stays black)
run reg add 'HKCU\Software\Wine\AppDefaults\QXExplorer.exe\X11 Driver' /v Decorated /d N /f >/dev/null
# a profile of the test's own for the archive
profile=$(mktemp -d)
export VLT_PROFILE; VLT_PROFILE=$(winpath "$profile")
run "$build/bin/QXExplorer.exe" &
program=$!
cleanup() {
    run "$build/bin/qx_run_helper.exe" close >/dev/null 2>&1 || true
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    rm -rf "$profile"
}
trap cleanup EXIT
if ! rect=$(run "$build/bin/qx_run_helper.exe" show | tr -d '\r'); then
    echo "the frame did not come up"
    exit 1
fi
read -r x y w h <<<"$rect"
# shellcheck disable=SC1091
. "$build/wine.env"
# the enabled drop-down buttons of the first two tool bars (the others have no handler yet and
# are drawn disabled); a loaded display may need a moment to finish painting
ok=0
for _ in $(seq 1 30); do
    sleep 0.5
    import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/qxexplorer_frame.png"
    size=$(identify -format '%w %h' "$out/qxexplorer_frame.png")
    colours=$(convert "$out/qxexplorer_frame.png" -unique-colors txt:-)
    # the funnel's blue and the views' pale panes (greyed buttons have neither)
    filter=$(grep -ci '#1E5AC8' <<<"$colours" || true)
    views=$(grep -ci '#C8E1FA' <<<"$colours" || true)
    black=$(convert "$out/qxexplorer_frame.png" -fill white +opaque black -fill red -opaque black -fill white +opaque red \
        -format '%[fx:round(w*h*(1-mean.g))]' info:)
    if [ "$size" = "$w $h" ] && [ "$views" -ge 1 ] && [ "$filter" -ge 1 ] && [ "$black" -lt 3000 ]; then
        ok=1
        break
    fi
done
echo "screenshot $out/qxexplorer_frame.png: $size, views button $views, filter button $filter, black pixels $black"
[ "$ok" -eq 1 ]
