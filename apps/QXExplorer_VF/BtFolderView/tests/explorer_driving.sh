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
#   act ARGS...                a driver call the step needs: one that fails says which call,
#                              its status, what the driver said and the view's rows
#   pick TEXT SECONDS          selects the row that shows TEXT as it stands now (a list filled
#                              again moves its rows), waiting until that row shows selected
#   open_row TEXT SECONDS      picks the row, then opens it as a double click does
# shellcheck shell=bash disable=SC2154
driver() { "$WINE64" "$bin/btfolder_driver.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }

act() {
    local said status=0
    said=$(mktemp)
    "$WINE64" "$bin/btfolder_driver.exe" "$@" </dev/null 2>"$said" | tr -d '\r' >/dev/null || status=$?
    if [ "$status" -ne 0 ]; then
        # Wine's own debug lines are no answer of the driver's
        echo "driver $*: failed ($status): $(grep -vE '^[0-9a-f]+:(fixme|err|warn|trace):' "$said" | tr -d '\r' | tail -3)"
        echo "the view's rows then:"
        driver rows || true
    fi
    rm -f "$said"
    return "$status"
}

pick() {
    local text=$1 seconds=$2 rows row
    for _ in $(seq 1 $((seconds * 2))); do
        rows=$(driver rows || true)
        row=$(grep -F -- "\"$text\"" <<<"$rows" | head -1 | cut -d' ' -f2)
        if [ -n "$row" ] && driver select "$row" >/dev/null &&
            driver rows | grep -E "^row $row " | grep -F -- "\"$text\"" | grep -q ' selected$'; then
            return 0
        fi
        sleep 0.5
    done
    echo "no row \"$text\" stayed selected within $seconds s; the view's rows:"
    echo "$rows"
    return 1
}

open_row() { pick "$1" "$2" && act send 32793; }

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
