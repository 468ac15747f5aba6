#!/usr/bin/env bash
# frontends_screenshot_test.sh BUILD_DIR: shows the imaging and the printing progress dialogs
# in the middle of a transfer on the build's Wine display and saves them as
# BUILD_DIR/artifacts/bip_progress.png and bpp_progress.png. Fails when a dialog does not
# appear, when a picture is not the dialog's size, lacks the bar's and the text's colours or
# has an area left unpainted (black).
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../../.." && pwd)
out=$build/artifacts
mkdir -p "$out"
run() { "$top/scripts/wine-run.sh" "$build" "$@"; }
# Wine draws the caption and frame itself
run reg add 'HKCU\Software\Wine\AppDefaults\qxfrontends_dialogs.exe\X11 Driver' /v Decorated /d N /f >/dev/null
work=$(mktemp -d)
program=
cleanup() {
    exec 3>&- 2>/dev/null || true
    if [ -n "$program" ]; then
        for _ in $(seq 1 60); do kill -0 "$program" 2>/dev/null || break; sleep 0.5; done
        kill "$program" 2>/dev/null || true
        wait "$program" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck disable=SC1091
. "$build/wine.env"
for which in bip bpp; do
    picture=$out/${which}_progress.png
    rm -f "$picture" "$work/rect" "$work/input"
    mkfifo "$work/input"
    "$WINE64" "$build/bin/qxfrontends_dialogs.exe" "$which" <"$work/input" >"$work/rect" 2>"$work/errors" &
    program=$!
    exec 3>"$work/input"
    for _ in $(seq 1 120); do
        [ -s "$work/rect" ] && break
        kill -0 "$program" 2>/dev/null || break
        sleep 0.5
    done
    if ! [ -s "$work/rect" ]; then
        echo "the $which dialog did not come up"; cat "$work/errors"
        exit 1
    fi
    read -r x y w h < <(tr -d '\r' <"$work/rect")
    ok=0
    for _ in $(seq 1 30); do
        sleep 0.5
        import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$picture"
        size=$(identify -format '%w %h' "$picture")
        colours=$(convert "$picture" -unique-colors txt:- | grep -c '^[0-9]' || true)
        black=$(convert "$picture" -fill white +opaque black -fill red -opaque black -fill white +opaque red \
            -format '%[fx:round(w*h*(1-mean.g))]' info:)
        if [ "$size" = "$w $h" ] && [ "$colours" -ge 6 ] && [ "$black" -lt 3000 ]; then
            ok=1
            break
        fi
    done
    echo "screenshot $picture: $size, $colours colours, black pixels $black"
    exec 3>&-
    wait "$program" || true
    program=
    [ "$ok" -eq 1 ]
done
