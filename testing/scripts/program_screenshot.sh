# shellcheck shell=bash
# program_screenshot.sh: sourced by the tests that picture a window or menu of a build's program
# on the build's Wine display. The test sets `build` (the build folder) and `top` (the source
# tree) first; it gets `out` (BUILD/artifacts), `work` (a fresh folder) and `run` (a program
# through wine-run.sh), starts its program with start_program, reads the rectangle the program
# reports with wait_rect and takes the picture with take_picture. Its cleanup calls
# stop_program and removes `work`.
: "${build:?}" "${top:?}"
out=$build/artifacts
mkdir -p "$out"
work=$(mktemp -d)
program=
run() { "$top/scripts/wine-run.sh" "$build" "$@"; }
# The build's Wine settings (WINE64, DISPLAY), written when `run` has started its Wine.
wine_env() {
    # shellcheck disable=SC1091
    . "$build/wine.env"
}

# undecorated PROGRAM.exe: Wine draws the program's captions and frames itself.
undecorated() {
    run reg add "HKCU\\Software\\Wine\\AppDefaults\\$1\\X11 Driver" /v Decorated /d N /f >/dev/null
}

# start_program OUTPUT ERRORS PROGRAM.exe ARGS...: starts the program under the build's Wine,
# not through wine-run.sh (it reports while it runs), with its input a pipe held open on
# descriptor 3 (the program ends when the pipe closes), its output in OUTPUT and its errors in
# ERRORS, or in OUTPUT too when ERRORS is empty. `program` holds its process id.
start_program() {
    local output=$1 errors=$2
    shift 2
    wine_env
    rm -f "$work/input"
    mkfifo "$work/input"
    if [ -n "$errors" ]; then
        "$WINE64" "$@" <"$work/input" >"$output" 2>"$errors" &
    else
        "$WINE64" "$@" <"$work/input" >"$output" 2>&1 &
    fi
    program=$!
    exec 3>"$work/input"
}

# stop_program: closes the program's input and waits for it to end, up to 30 s, then ends it.
stop_program() {
    exec 3>&- 2>/dev/null || true
    if [ -n "$program" ]; then
        for _ in $(seq 1 60); do kill -0 "$program" 2>/dev/null || break; sleep 0.5; done
        kill "$program" 2>/dev/null || true
        wait "$program" 2>/dev/null || true
    fi
    program=
}

# wait_rect FILE [PREFIX]: waits, up to 60 s or until the program ends, for the rectangle
# "x y w h" the program writes to FILE (all of FILE, or the line after PREFIX) and sets x, y,
# w and h. Fails when none came.
wait_rect() {
    local file=$1 prefix=${2:-} rect=''
    for _ in $(seq 1 120); do
        if [ -n "$prefix" ]; then
            rect=$(tr -d '\r' <"$file" | sed -n "s/^$prefix//p")
        elif [ -s "$file" ]; then
            rect=$(tr -d '\r' <"$file")
        fi
        [ -n "$rect" ] && break
        kill -0 "$program" 2>/dev/null || break
        sleep 0.5
    done
    [ -n "$rect" ] || return 1
    read -r x y w h <<<"$rect"
}

# take_picture PICTURE MIN_COLOURS MAX_BLACK: saves the rectangle of the screen as PICTURE,
# again for up to 15 s until the picture is the rectangle's size, has MIN_COLOURS colours or
# more and fewer than MAX_BLACK black pixels (an area left unpainted). Says what it saw;
# fails when no picture passed.
take_picture() {
    local picture=$1 least=$2 most_black=$3 size='' colours='' black=''
    wine_env
    for _ in $(seq 1 30); do
        sleep 0.5
        import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$picture"
        size=$(identify -format '%w %h' "$picture")
        colours=$(convert "$picture" -unique-colors txt:- | grep -c '^[0-9]' || true)
        black=$(convert "$picture" -fill white +opaque black -fill red -opaque black -fill white +opaque red \
            -format '%[fx:round(w*h*(1-mean.g))]' info:)
        if [ "$size" = "$w $h" ] && [ "$colours" -ge "$least" ] && [ "$black" -lt "$most_black" ]; then
            echo "screenshot $picture: $size, $colours colours, black pixels $black"
            return 0
        fi
    done
    echo "screenshot $picture: $size, $colours colours, black pixels $black"
    return 1
}
