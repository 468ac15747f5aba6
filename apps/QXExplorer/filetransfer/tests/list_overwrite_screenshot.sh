#!/usr/bin/env bash
# list_overwrite_screenshot.sh BUILD_DIR: FtFrontHost.exe --show lists the default phone's root
# through the real FtpObject client in a 700 x 500 frame, then shows the real replace prompt for
# notes.txt over it; the frame's rectangle is saved as BUILD_DIR/artifacts/ftp_list_overwrite.png,
# then the prompt is closed with Escape and the program must print "result 2". Fails when the
# frame does not come up, when the picture lacks the folder's and file's icon colours or the
# prompt's, or when an area is left unpainted (black).
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/../../../.." && pwd)
out=$build/artifacts
mkdir -p "$out"
rm -f "$out/ftp_list_overwrite.png"
run() { "$top/scripts/wine-run.sh" "$build" "$@"; }
# Wine draws the caption and frame itself
run reg add 'HKCU\Software\Wine\AppDefaults\FtFrontHost.exe\X11 Driver' /v Decorated /d N /f >/dev/null
# shellcheck source=SCRIPTDIR/../../../../scripts/wine-path.sh
. "$top/scripts/wine-path.sh"
run regsvr32 /s "$(winpath "$build/bin/FtpObject.dll")"
# shellcheck disable=SC1091
. "$build/wine.env"
work=$(mktemp -d)
mkdir -p "$work/local"
echo "old" >"$work/local/notes.txt"
# the stack with the default phone, on a pipe and in a copy of the world of this test's own
cp -r "$build/bin/default-world" "$work/world"
pipe="\\\\.\\pipe\\VeltoraBtStack-ftshot-$$"
"$WINE64" "$build/bin/BtStackService.exe" --pipe "$pipe" --scenario "$(winpath "$work/world/default.scenario")" \
    </dev/null >"$work/stack.log" 2>&1 &
stack=$!
mkfifo "$work/input"
program=
cleanup() {
    exec 3>&- || true
    if [ -n "$program" ]; then
        for _ in $(seq 1 120); do kill -0 "$program" 2>/dev/null || break; sleep 0.5; done
        kill "$program" 2>/dev/null || true
        wait "$program" 2>/dev/null || true
    fi
    kill "$stack" 2>/dev/null || true
    wait "$stack" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 1 120); do
    grep -q serving "$work/stack.log" && break
    kill -0 "$stack" 2>/dev/null || break
    sleep 0.5
done
export VLT_STACK_PIPE=$pipe VLT_TESTING=1 VLT_PROMPTS="#289=show"
"$WINE64" "$build/bin/FtFrontHost.exe" 00:1A:7D:DA:71:01 --show --folder "$(winpath "$work/local")" ls replace notes.txt \
    <"$work/input" >"$work/log" 2>&1 &
program=$!
exec 3>"$work/input"
for _ in $(seq 1 240); do
    grep -q '^rect' "$work/log" && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.5
done
if ! grep -q '^rect' "$work/log"; then
    echo "the frame did not come up"; cat "$work/log" "$work/stack.log"
    exit 1
fi
read -r _ x y w h < <(grep '^rect' "$work/log" | tr -d '\r')
# pixels near a colour (the display may have fewer bits per channel than the icons)
near() {
    convert "$1" -fuzz 4% -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(w*h*mean)]' info:
}
ok=0
for _ in $(seq 1 40); do
    sleep 0.5
    import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/ftp_list_overwrite.png"
    size=$(identify -format '%w %h' "$out/ftp_list_overwrite.png")
    folder=$(near "$out/ftp_list_overwrite.png" '#E0A020')
    file=$(near "$out/ftp_list_overwrite.png" '#3070D0')
    prompt=$(near "$out/ftp_list_overwrite.png" '#D04020')
    black=$(convert "$out/ftp_list_overwrite.png" -fill white +opaque black -fill red -opaque black -fill white +opaque red \
        -format '%[fx:round(w*h*(1-mean.g))]' info:)
    if [ "$size" = "$w $h" ] && [ "$folder" -ge 10 ] && [ "$file" -ge 10 ] && [ "$prompt" -ge 10 ] && [ "$black" -lt 3000 ]; then
        ok=1
        break
    fi
done
echo "screenshot $out/ftp_list_overwrite.png: $size, pixels of the folder icon $folder, file icon $file, prompt icon $prompt, black pixels $black"
# Escape closes the prompt: the program sends it when its input ends
exec 3>&-
for _ in $(seq 1 120); do kill -0 "$program" 2>/dev/null || break; sleep 0.5; done
if ! grep -q '^result 2' "$work/log"; then
    echo "the prompt did not end with Escape's result"; cat "$work/log"
    ok=0
fi
[ "$ok" -eq 1 ]
