#!/usr/bin/env bash
# The Wine test harness for one build tree:
#   wine-harness.sh start BUILD_DIR   private prefix in BUILD_DIR/wineprefix, Xvfb when no
#                                     DISPLAY, a persistent wineserver, the prefix booted once
#                                     and set to Windows 7, its user folders its own; writes
#                                     BUILD_DIR/wine.env
#   wine-harness.sh stop BUILD_DIR    ends every process of the prefix (the server, the programs,
#                                     Wine's services) and the Xvfb this harness started
#   wine-harness.sh procs BUILD_DIR   prints "PID COMMAND" for each of them still running
# Background processes never inherit the caller's stdout/stderr, so pipes close.
set -euo pipefail
cmd=${1:?start or stop}
build=$(cd "${2:?build dir}" && pwd)
state=$build/wine-harness
# only start's children get the prefix: stop and procs pick processes by it
unset WINEPREFIX
envfile=$build/wine.env
dll_overrides="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$state"

wine64_bin() {
    if [ -x /usr/lib/wine/wine64 ]; then echo /usr/lib/wine/wine64; else command -v wine64; fi
}
wineserver_bin() {
    if [ -x /usr/lib/wine/wineserver64 ]; then echo /usr/lib/wine/wineserver64; else command -v wineserver; fi
}

alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

# Wine links a new prefix's user folders (Documents, Desktop, Downloads, Music, Pictures, Videos,
# and AppData's Templates) to the user's home, where every prefix on the machine would share
# them and whatever a test, a benchmark or make run saves there would land outside the build
# tree: each link under the users' folders becomes a real, empty folder of the prefix. Run at
# every start, so that a prefix booted before is mended too; what the links pointed at is left
# as it is.
own_user_folders() {
    local link
    [ -d "$1/drive_c/users" ] || return 0
    # find does not follow the links, so never walks into the home
    find "$1/drive_c/users" -type l -print0 | while IFS= read -r -d '' link; do
        rm -f "$link"
        mkdir "$link"
    done
}

# The processes of the prefix, found by the WINEPREFIX they were started with (the Xvfb too), and
# the recorded Xvfb; never this script or its callers, which may have loaded wine.env.
procs() {
    local skip=" " pid=$$ xvfb command
    while [ "${pid:-1}" -gt 1 ]; do
        skip+="$pid "
        pid=$(awk '$1 == "PPid:" { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    done
    xvfb=$(cat "$state/xvfb.pid" 2>/dev/null || true)
    for pid in $( { grep -lzxF "WINEPREFIX=$build/wineprefix" /proc/[0-9]*/environ 2>/dev/null || true
                    echo "/proc/$xvfb/"; } | cut -d/ -f3 | sort -un); do
        [[ $skip == *" $pid "* ]] && continue
        # gone, a zombie, or a recorded Xvfb's id now used by another program
        command=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || continue
        [ -n "$command" ] || continue
        [ "$pid" != "$xvfb" ] || [[ $command == Xvfb* ]] || continue
        echo "$pid $command"
    done
}

start() {
    exec 9>"$state/lock"
    flock 9
    # without the menu builder, which writes menu entries and file types into the user's home
    export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="$dll_overrides"
    export WINEARCH=win64
    local display=${DISPLAY:-}
    if alive "$state/xvfb.pid"; then
        display=$(cat "$state/display")
    elif [ -z "$display" ]; then
        # start from a number of this build tree's own, so that parallel trees rarely meet
        local n start
        start=$((100 + $(cksum <<<"$build" | cut -d' ' -f1) % 800))
        for n in $(seq "$start" $((start + 100))); do
            [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] || break
        done
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$state/xvfb.log" 2>&1 9>&- &
        echo $! >"$state/xvfb.pid"
        display=":$n"
        echo "$display" >"$state/display"
        for _ in $(seq 1 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    fi
    export DISPLAY=$display
    mkdir -p "$WINEPREFIX"
    mkdir -p -m 700 "$state/pulse"
    if ! alive "$state/wineserver.pid"; then
        "$(wineserver_bin)" -f -p </dev/null >"$state/wineserver.log" 2>&1 9>&- &
        echo $! >"$state/wineserver.pid"
    fi
    if [ ! -f "$WINEPREFIX/.booted" ]; then
        "$(wine64_bin)" wineboot -i </dev/null >"$state/boot.log" 2>&1 9>&-
        "$(wine64_bin)" reg add 'HKCU\Software\Wine' /v Version /d win7 /f </dev/null >>"$state/boot.log" 2>&1 9>&-
        # a crashing program ends with its backtrace on stderr instead of waiting behind a
        # dialog nobody sees until the test's deadline
        "$(wine64_bin)" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null \
            >>"$state/boot.log" 2>&1 9>&-
        touch "$WINEPREFIX/.booted"
    fi
    own_user_folders "$WINEPREFIX"
    # written whole and then renamed: a test may load it meanwhile
    cat >"$envfile.new" <<ENV
export WINEPREFIX='$WINEPREFIX'
export WINEDEBUG='-all'
export WINEDLLOVERRIDES='$dll_overrides'
export WINEARCH=win64
export DISPLAY='$display'
export WINE64='$(wine64_bin)'
# the sound clients of Wine's programs keep their cookie and runtime folder here, never in the
# user's home; an audio test's own server names its own
export PULSE_RUNTIME_PATH="\${PULSE_RUNTIME_PATH:-$state/pulse}"
export PULSE_COOKIE="\${PULSE_COOKIE:-$state/pulse/cookie}"
ENV
    mv -f "$envfile.new" "$envfile"
}

stop() {
    local prefix=$build/wineprefix signal wait
    # the server ends its programs with it, the services that wineboot started included
    if [ -d "$prefix" ]; then
        WINEPREFIX=$prefix "$(wineserver_bin)" -k </dev/null >/dev/null 2>&1 || true
    fi
    # the services outlive a server that ended any other way (a SIGTERM to the process group)
    wait=$((SECONDS + 20))
    while [ -n "$(procs | grep -E '^[0-9]+ [^ ]*wineserver' || true)" ] && [ "$SECONDS" -lt "$wait" ]; do
        sleep 0.2
    done
    # whatever outlived the server or never was its client, then the display
    for signal in TERM KILL; do
        [ -n "$(procs)" ] || break
        # shellcheck disable=SC2046
        kill -s "$signal" $(procs | cut -d' ' -f1) 2>/dev/null || true
        wait=$((SECONDS + 5))
        while [ -n "$(procs)" ] && [ "$SECONDS" -lt "$wait" ]; do sleep 0.2; done
    done
    rm -f "$state/wineserver.pid" "$state/xvfb.pid" "$envfile"
}

case $cmd in
    start) start ;;
    stop) stop ;;
    procs) procs ;;
    *) echo "usage: $0 start|stop|procs BUILD_DIR" >&2; exit 2 ;;
esac
