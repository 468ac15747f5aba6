#!/usr/bin/env bash
# addin_screenshot_test.sh BUILD_DIR: registers PimAddin.dll and the Outlook stand-in, lets
# outlook_addin_host.exe put "Push Business Card" into the stand-in's context menu (the contact
# folder over a copy of the sample store, a contact selected, one update), has the stand-in show
# that menu on the build's Wine display, and saves it as
# BUILD_DIR/artifacts/outlook_addin_context.png. Fails when the menu does not come up, when the
# picture has fewer than 8 colours, or when more than a tenth of it is black.
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../.." && pwd)
out=$build/artifacts
mkdir -p "$out"
rm -f "$out/outlook_addin_context.png"
run() { "$top/scripts/wine-run.sh" "$build" "$@"; }
dll=$(run winepath -w "$build/bin/PimAddin.dll" | tr -d '\r')
outlook=$(run winepath -w "$build/bin/OutlookStandIn.dll" | tr -d '\r')
run regsvr32 /s "$dll"
run regsvr32 /s "$outlook"
work=$(mktemp -d)
mkfifo "$work/input"
cp "$top/platform/outlook/samples/sample.store" "$work/outlook.store"
VLT_OUTLOOK_STORE=$(run winepath -w "$work/outlook.store" | tr -d '\r')
export VLT_OUTLOOK_STORE
# shellcheck disable=SC1091
. "$build/wine.env"
"$WINE64" "$build/bin/outlook_addin_host.exe" <"$work/input" >"$work/output" 2>&1 &
host=$!
exec 3>"$work/input"
cleanup() {
    exec 3>&- || true
    for _ in $(seq 1 60); do kill -0 "$host" 2>/dev/null || break; sleep 0.5; done
    kill "$host" 2>/dev/null || true
    wait "$host" 2>/dev/null || true
    timeout 60 "$top/scripts/wine-run.sh" "$build" regsvr32 /s /u "$dll" >/dev/null 2>&1 || true
    timeout 60 "$top/scripts/wine-run.sh" "$build" regsvr32 /s /u "$outlook" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
printf 'folder 10\nselect 00000000A7C3E81F5B2D4A6C9E0F1B3D0000000000000001\nupdate\nshow\n' >&3
rect=
for _ in $(seq 1 120); do
    rect=$(tr -d '\r' <"$work/output" | sed -n 's/^shown //p')
    [ -n "$rect" ] && break
    kill -0 "$host" 2>/dev/null || break
    sleep 0.5
done
if [ -z "$rect" ]; then
    echo "the context menu did not come up:"
    cat "$work/output"
    exit 1
fi
read -r x y w h <<<"$rect"
ok=0
for _ in $(seq 1 30); do
    sleep 0.5
    import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/outlook_addin_context.png"
    size=$(identify -format '%w %h' "$out/outlook_addin_context.png")
    colours=$(convert "$out/outlook_addin_context.png" -unique-colors txt:- | grep -c '^[0-9]' || true)
    black=$(convert "$out/outlook_addin_context.png" -fill white +opaque black -fill red -opaque black -fill white \
        +opaque red -format '%[fx:round(w*h*(1-mean.g))]' info:)
    if [ "$size" = "$w $h" ] && [ "$colours" -ge 8 ] && [ "$black" -lt $((w * h / 10)) ]; then
        ok=1
        break
    fi
done
echo "screenshot $out/outlook_addin_context.png: $size, $colours colours, black pixels $black"
[ "$ok" -eq 1 ]
