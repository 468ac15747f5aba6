#!/usr/bin/env bash
# shell_ui_screenshots.sh SOURCE_DIR BUILD_DIR MODE...: shows each window with shell_ui_demo.exe
# on the build's Wine display and saves BUILD_DIR/artifacts/<picture>.png, checked for its size,
# its colours and how much of it is black. "strip" also folds "Other Places" and clicks
# "Configuration" by pointer input, which must reach the demo as "click 4".
set -euo pipefail
top=$1
build=$2
shift 2
out=$build/artifacts
mkdir -p "$out"
if [ ! -f "$build/wine.env" ] || ! kill -0 "$(cat "$build/wine-harness/wineserver.pid" 2>/dev/null || echo 0)" 2>/dev/null; then
    "$top/scripts/wine-harness.sh" start "$build"
fi
# shellcheck disable=SC1091
. "$build/wine.env"
# Wine draws the caption itself where no window manager runs (otherwise that band stays black)
"$WINE64" reg add 'HKCU\Software\Wine\AppDefaults\shell_ui_demo.exe\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
work=$(mktemp -d)
demo=
cleanup() {
    exec 3>&- 2>/dev/null || true
    if [ -n "$demo" ]; then
        kill "$demo" 2>/dev/null || true
        wait "$demo" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# wait_for PATTERN: until the demo's output holds a line matching it (bounded)
wait_for() {
    for _ in $(seq 1 300); do
        tr -d '\r' <"$work/out" 2>/dev/null | grep -q "$1" && return 0
        kill -0 "$demo" 2>/dev/null || break
        sleep 0.1
    done
    echo "the demo never said $1"; cat "$work/out"; return 1
}

# shoot NAME MIN_COLOURS MAX_BLACK_PERCENT: the demo's rectangle as NAME.png
shoot() {
    local name=$1 colours_min=$2 black_max=$3 x y w h ok=0 size colours black
    read -r x y w h < <(tr -d '\r' <"$work/out" | grep '^rect ' | head -1 | cut -d' ' -f2-)
    for _ in $(seq 1 30); do
        import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/$name.png"
        size=$(identify -format '%w %h' "$out/$name.png")
        colours=$(convert "$out/$name.png" -format '%k' info:)
        black=$(convert "$out/$name.png" -fill white +opaque '#000000' -fill black -opaque '#000000' \
            -format '%[fx:int(100*(1-mean)+0.5)]' info:)
        if [ "$size" = "$w $h" ] && [ "$colours" -ge "$colours_min" ] && [ "$black" -lt "$black_max" ]; then
            ok=1
            break
        fi
        sleep 0.5
    done
    echo "screenshot $out/$name.png: $size, $colours colours, $black % black"
    [ "$ok" -eq 1 ]
}

for mode in "$@"; do
    rm -f "$work/in" "$work/out"
    mkfifo "$work/in"
    # VLT_CLOCK_SCALE would close the progress window within a second
    env -u VLT_CLOCK_SCALE "$WINE64" "$build/bin/shell_ui_demo.exe" "$mode" <"$work/in" >"$work/out" 2>/dev/null &
    demo=$!
    exec 3>"$work/in"
    wait_for '^rect '
    case $mode in
    strip)
        wait_for '^link 4 '
        read -r _ _ bx by < <(tr -d '\r' <"$work/out" | grep '^band 1 ')
        echo "press $bx $by" >&3
        sleep 1 # the fold takes a quarter second of the display's time
        read -r _ _ lx ly < <(tr -d '\r' <"$work/out" | grep '^link 4 ')
        echo "press $lx $ly" >&3
        wait_for '^click 4$'
        # the fold of "Other Places" and the click, drawn
        shoot taskpane_strip 8 2
        ;;
    about) shoot about_dialog 8 10 ;;
    property) shoot file_property_dialog 8 10 ;;
    progress) shoot shell_progress 4 10 ;;
    esac
    cat "$work/out"
    exec 3>&-
    wait "$demo" || true
    demo=
done
