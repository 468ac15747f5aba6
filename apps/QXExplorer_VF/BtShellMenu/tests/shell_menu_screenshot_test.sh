#!/usr/bin/env bash
# shell_menu_screenshot_test.sh BUILD_DIR: registers BtShellMenu.dll, opens its submenu through
# shell_menu_host.exe (which also plays the main window with three devices) on the build's Wine
# display and saves the menus as BUILD_DIR/artifacts/shell_menu.png. Fails when the menus do not
# come up, when the picture has fewer than 8 colours, or when more than a tenth of it is black.
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../../.." && pwd)
out=$build/artifacts
mkdir -p "$out"
rm -f "$out/shell_menu.png"
run() { "$top/scripts/wine-run.sh" "$build" "$@"; }
dll=$(run winepath -w "$build/bin/BtShellMenu.dll" | tr -d '\r')
run regsvr32 /s "$dll"
work=$(mktemp -d)
mkfifo "$work/input"
# shellcheck disable=SC1091
. "$build/wine.env"
"$WINE64" "$build/bin/shell_menu_host.exe" --serve "Phone=5A020C,Laptop=10C,Headset=240404" --show \
    "C:\\windows\\win.ini" <"$work/input" >"$work/output" 2>&1 &
host=$!
exec 3>"$work/input"
cleanup() {
    exec 3>&- || true
    for _ in $(seq 1 60); do kill -0 "$host" 2>/dev/null || break; sleep 0.5; done
    kill "$host" 2>/dev/null || true
    wait "$host" 2>/dev/null || true
    timeout 60 "$top/scripts/wine-run.sh" "$build" regsvr32 /s /u "$dll" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
rect=
for _ in $(seq 1 120); do
    rect=$(tr -d '\r' <"$work/output" | sed -n 's/^shown //p')
    [ -n "$rect" ] && break
    kill -0 "$host" 2>/dev/null || break
    sleep 0.5
done
if [ -z "$rect" ]; then
    echo "the menus did not come up:"
    cat "$work/output"
    exit 1
fi
read -r x y w h <<<"$rect"
ok=0
for _ in $(seq 1 30); do
    sleep 0.5
    import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/shell_menu.png"
    size=$(identify -format '%w %h' "$out/shell_menu.png")
    colours=$(convert "$out/shell_menu.png" -unique-colors txt:- | grep -c '^[0-9]' || true)
    black=$(convert "$out/shell_menu.png" -fill white +opaque black -fill red -opaque black -fill white +opaque red \
        -format '%[fx:round(w*h*(1-mean.g))]' info:)
    if [ "$size" = "$w $h" ] && [ "$colours" -ge 8 ] && [ "$black" -lt $((w * h / 10)) ]; then
        ok=1
        break
    fi
done
echo "screenshot $out/shell_menu.png: $size, $colours colours, black pixels $black"
[ "$ok" -eq 1 ]
