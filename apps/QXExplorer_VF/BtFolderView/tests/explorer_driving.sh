# explorer_driving.sh, sourced by the scripts that drive the Bluetooth folder in Wine's
# explorer.exe, once they have set bin (the build's bin folder), out (the artifacts folder) and
# prefix (the artifacts' name prefix) and loaded the harness's environment:
#   driver ARGS...             btfolder_driver.exe, its output without carriage returns
#   rows NAME SECONDS TEXT...  waits until the view's rows hold every text given and keeps them
#                              in $out/${prefix}_NAME.txt (and prints them); exits naming a text
#                              still missing on stderr
#   picture NAME               the explorer window as $out/NAME.png, checked for its size, its
#                              colours and no black area (at most a few per cent of black: text
#                              and lines)
# shellcheck shell=bash disable=SC2154
driver() { "$WINE64" "$bin/btfolder_driver.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }

rows() {
    local name=$1 seconds=$2 text missing
    shift 2
    for _ in $(seq 1 $((seconds * 2))); do
        text=$(driver rows || true)
        missing=
        for want in "$@"; do grep -qF -- "\"$want\"" <<<"$text" || missing=$want; done
        [ -z "$missing" ] && break
        sleep 0.5
    done
    echo "$text" >"$out/${prefix}_$name.txt"
    echo "$text"
    [ -z "$missing" ] || { echo "missing in $name: $missing" >&2; exit 1; }
}

picture() {
    local png=$out/$1.png x y w h size colours black shown=shown
    for _ in $(seq 1 60); do
        shown=$(driver progress || true)
        [ "$shown" = none ] && break
        sleep 0.5
    done
    [ "$shown" = none ] || { echo "the progress window stays over $1 ($shown)"; return 1; }
    read -r x y w h < <(driver rect)
    for _ in $(seq 1 30); do
        import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$png"
        size=$(identify -format '%w %h' "$png")
        colours=$(convert "$png" -format '%k' info:)
        black=$(convert "$png" -fill white +opaque black -format '%[fx:1-mean]' info:)
        if [ "$size" = "$w $h" ] && [ "$colours" -ge 16 ] && awk -v b="$black" 'BEGIN { exit !(b < 0.05) }'; then
            echo "screenshot $png: $size, $colours colours, black share $black"
            return 0
        fi
        sleep 0.5
    done
    echo "screenshot $png: $size, $colours colours, black share $black"
    return 1
}
