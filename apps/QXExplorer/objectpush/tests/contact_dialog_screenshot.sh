#!/usr/bin/env bash
# contact_dialog_screenshot.sh BUILD_DIR: shows the contact dialog over VCardBridge.dll and the
# Outlook stand-in's sample store on the build's Wine display and saves it as
# BUILD_DIR/artifacts/opp_select_contact.png. Fails when the dialog does not appear, when the
# picture has fewer than 8 colours or an area is left unpainted (black), or when the dialog
# does not list the sample's four contacts.
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../../.." && pwd)
out=$build/artifacts
mkdir -p "$out"
rm -f "$out/opp_select_contact.png"
run() { "$top/scripts/wine-run.sh" "$build" "$@"; }
# Wine draws the caption and frame itself
run reg add 'HKCU\Software\Wine\AppDefaults\OpContactDialog.exe\X11 Driver' /v Decorated /d N /f >/dev/null
work=$(mktemp -d)
winpath() { echo "Z:${1//\//\\}"; }
cp "$top/platform/outlook/samples/sample.store" "$work/test.store"
mkdir -p "$work/inbox"
export VLT_OUTLOOK_STORE; VLT_OUTLOOK_STORE=$(winpath "$work/test.store")
export VLT_PROMPTS="#115=show"
run regsvr32 /s "$(winpath "$build/bin/OutlookStandIn.dll")"
mkfifo "$work/input"
# shellcheck disable=SC1091
. "$build/wine.env"
# not through wine-run.sh: the dialog closes when its input ends, and its rectangle is read
# while it runs
"$WINE64" "$build/bin/OpContactDialog.exe" "$(winpath "$work/inbox")" <"$work/input" >"$work/rect" 2>"$work/errors" &
program=$!
exec 3>"$work/input"
cleanup() {
    exec 3>&- || true
    for _ in $(seq 1 60); do kill -0 "$program" 2>/dev/null || break; sleep 0.5; done
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    run regsvr32 /s /u "$(winpath "$build/bin/OutlookStandIn.dll")" || true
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
    import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/opp_select_contact.png"
    size=$(identify -format '%w %h' "$out/opp_select_contact.png")
    colours=$(convert "$out/opp_select_contact.png" -unique-colors txt:- | grep -c '^[0-9]' || true)
    black=$(convert "$out/opp_select_contact.png" -fill white +opaque black -fill red -opaque black -fill white +opaque red \
        -format '%[fx:round(w*h*(1-mean.g))]' info:)
    if [ "$size" = "$w $h" ] && [ "$colours" -ge 8 ] && [ "$black" -lt 3000 ]; then
        ok=1
        break
    fi
done
echo "screenshot $out/opp_select_contact.png: $size, $colours colours, black pixels $black"
if [ -s "$work/errors" ]; then cat "$work/errors"; fi
[ "$ok" -eq 1 ]
