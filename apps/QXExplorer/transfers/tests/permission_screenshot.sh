#!/usr/bin/env bash
# permission_screenshot.sh BUILD_DIR: shows the object-push permission prompt with its file
# icon on the build's Wine display and saves it as BUILD_DIR/artifacts/opp_permission.png.
# Fails when the dialog does not appear, or when the picture has fewer than 8 colours or an
# area is left unpainted (black).
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../../.." && pwd)
out=$build/artifacts
mkdir -p "$out"
rm -f "$out/opp_permission.png"
run() { "$top/scripts/wine-run.sh" "$build" "$@"; }
# Wine draws the caption and frame itself
run reg add 'HKCU\Software\Wine\AppDefaults\TransferDialogShow.exe\X11 Driver' /v Decorated /d N /f >/dev/null
work=$(mktemp -d)
mkfifo "$work/input"
# shellcheck disable=SC1091
. "$build/wine.env"
# the countdown must not close the prompt before it is taken
export VLT_CLOCK_SCALE=1000
"$WINE64" "$build/bin/TransferDialogShow.exe" <"$work/input" >"$work/rect" 2>"$work/errors" &
program=$!
exec 3>"$work/input"
cleanup() {
    exec 3>&- || true
    for _ in $(seq 1 60); do kill -0 "$program" 2>/dev/null || break; sleep 0.5; done
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 1 120); do
    [ -s "$work/rect" ] && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.5
done
if ! [ -s "$work/rect" ]; then
    echo "the dialog did not come up"; cat "$work/errors"
    exit 1
fi
read -r x y w h < <(tr -d '\r' <"$work/rect")
ok=0
for _ in $(seq 1 30); do
    sleep 0.5
    import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/opp_permission.png"
    size=$(identify -format '%w %h' "$out/opp_permission.png")
    colours=$(convert "$out/opp_permission.png" -unique-colors txt:- | grep -c '^[0-9]' || true)
    black=$(convert "$out/opp_permission.png" -fill white +opaque black -fill red -opaque black -fill white +opaque red \
        -format '%[fx:round(w*h*(1-mean.g))]' info:)
    if [ "$size" = "$w $h" ] && [ "$colours" -ge 8 ] && [ "$black" -lt 3000 ]; then
        ok=1
        break
    fi
done
echo "screenshot $out/opp_permission.png: $size, $colours colours, black pixels $black"
if [ -s "$work/errors" ]; then cat "$work/errors"; fi
[ "$ok" -eq 1 ]
