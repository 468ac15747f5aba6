# shellcheck shell=bash
# Sourced by the scripts that run one build's Windows programs under Wine (test.sh, bench.sh,
# stress-test.sh), so that none of them leaves a process behind:
#   wine_session BUILD   marks every process the script starts from here on (WINE_SESSION in its
#                        environment) and notes whether BUILD's harness is running already
#                        (a developer's own, or make run's); Ctrl-C then exits the script
#   wine_session_end     ends the marked processes still running, then stops the harness unless
#                        it was running before, and fails naming what of the prefix is left.
#                        Call it from the script's EXIT trap (which bash runs on SIGTERM too).
# Marked rather than child processes: a test that an interruption left behind is no longer the
# script's child, and would start the harness again through wine-run.sh.

wine_session() {
    wine_session_build=$1
    wine_session_harness=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine-harness.sh
    wine_session_owned=1
    if [ -d "$1" ] && [ -n "$("$wine_session_harness" procs "$1")" ]; then
        wine_session_owned=0
        echo "the Wine harness of $1 was running already: it is left running"
    fi
    WINE_SESSION=$$.$(date +%s%N)
    export WINE_SESSION
    trap 'exit 130' INT
}

# the marked processes, less the prefix's when stopping the harness ends those
wine_session_strays() {
    local mark=$WINE_SESSION
    (
        # the scan's own programs are no strays
        export -n WINE_SESSION
        grep -lzxF "WINE_SESSION=$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 | sort -u >"$1"
        if [ "$wine_session_owned" = 1 ] && [ -d "$wine_session_build" ]; then
            "$wine_session_harness" procs "$wine_session_build" | cut -d' ' -f1 | sort -u |
                comm -23 "$1" - >"$1.keep"
            mv "$1.keep" "$1"
        fi
    ) || true
    cat "$1"
}

wine_session_end() {
    [ -n "${wine_session_build:-}" ] || return 0
    local list pids signal=TERM wait=$((SECONDS + 10)) left
    list=$(mktemp)
    # TERM for five seconds, then KILL; a stray may still be starting others
    while pids=$(wine_session_strays "$list") && [ -n "$pids" ] && [ "$SECONDS" -lt "$wait" ]; do
        [ "$SECONDS" -lt $((wait - 5)) ] || signal=KILL
        # shellcheck disable=SC2086
        kill -s "$signal" $pids 2>/dev/null || true
        sleep 0.1
    done
    rm -f "$list" "$list.keep"
    if [ "$wine_session_owned" = 1 ] && [ -d "$wine_session_build" ]; then
        "$wine_session_harness" stop "$wine_session_build"
        left=$("$wine_session_harness" procs "$wine_session_build")
    fi
    wine_session_build=
    [ -z "${left:-}" ] && return 0
    echo "still running with the Wine prefix or the display of the harness:"
    echo "$left"
    return 1
}
