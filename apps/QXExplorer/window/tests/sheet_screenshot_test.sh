#!/usr/bin/env bash
# sheet_screenshot_test.sh BUILD_DIR: starts QXExplorer.exe on the build's Wine display, opens
# the configuration sheet through the tray's "Bluetooth Configuration" command (32880) and saves
# it as BUILD_DIR/artifacts/qxexplorer_configuration.png. Fails when the sheet does not appear,
# when the picture has fewer than 8 colours, or when an area is left unpainted (black).
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../../.." && pwd)
out=$build/artifacts
mkdir -p "$out"
rm -f "$out/qxexplorer_configuration.png"
run() { "$top/scripts/wine-run.sh" "$build" "$@"; }
run reg add 'HKCU\Software\Wine\AppDefaults\QXExplorer.exe\X11 Driver' /v Decorated /d N /f >/dev/null
profile=$(mktemp -d)
export VLT_PROFILE="Z:${profile//\//\\}"
# the sheet is the one prompt that appears for real
export VLT_PROMPTS="Bluetooth Configuration=show"
# the client starts the program and from then on talks only to the windows of its process
program=$build/bin/QXExplorer.exe
started=$(run "$build/bin/qx_window_client.exe" start "Z:${program//\//\\}" | tr -d '\r') || true
pid=${started#pid }
client() { "$top/scripts/wine-run.sh" "$build" "$build/bin/qx_window_client.exe" --pid "$pid" "$@"; }
# every step of the ending is bounded: a program that no longer answers must not hold the test
bounded() { timeout 30 "$top/scripts/wine-run.sh" "$build" "$build/bin/qx_window_client.exe" --pid "$pid" "$@" >/dev/null 2>&1; }
started_pid() { case $pid in '' | *[!0-9]*) return 1 ;; esac; }
cleanup() {
    if started_pid; then
        bounded dismiss "Bluetooth Configuration" || true
        # a program that does not end on WM_CLOSE is ended
        bounded close || bounded end || true
    fi
    rm -rf "$profile"
}
trap cleanup EXIT
started_pid || { echo "the program did not start: $started"; exit 1; }
client post 32880 >/dev/null
if ! rect=$(client rect "Bluetooth Configuration" | tr -d '\r'); then
    echo "the sheet did not come up"
    exit 1
fi
read -r x y w h <<<"$rect"
# shellcheck disable=SC1091
. "$build/wine.env"
ok=0
for _ in $(seq 1 30); do
    sleep 0.5
    import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/qxexplorer_configuration.png"
    size=$(identify -format '%w %h' "$out/qxexplorer_configuration.png")
    colours=$(convert "$out/qxexplorer_configuration.png" -unique-colors txt:- | grep -c '^[0-9]' || true)
    black=$(convert "$out/qxexplorer_configuration.png" -fill white +opaque black -fill red -opaque black -fill white +opaque red \
        -format '%[fx:round(w*h*(1-mean.g))]' info:)
    # the pages' texts are black; an unpainted area is far larger
    if [ "$size" = "$w $h" ] && [ "$colours" -ge 8 ] && [ "$black" -lt $((w * h / 20)) ]; then
        ok=1
        break
    fi
done
echo "screenshot $out/qxexplorer_configuration.png: $size, $colours colours, black pixels $black"
[ "$ok" -eq 1 ]
