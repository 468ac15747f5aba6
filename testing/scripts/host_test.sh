# Sourced by the tests that run a command-line host under Wine and talk to it on 127.0.0.1
# (SOURCE and BUILD as the tests take them). The host reads a fifo that this shell holds open
# on descriptor 3 and ends when it closes; its output is "$work/log".
#   host_test_begin BUILD          Wine's settings of BUILD, a fresh $work, failures=0
#   register LIBRARY.dll           registers BUILD/bin's LIBRARY.dll with regsvr32; one that does
#                                  not register ends the test with regsvr32's exit code
#   start_host NAME COMMAND...     starts the host and waits for its "listening PORT" ($port),
#                                  or for its end
#   end_host MESSAGE               closes its input and waits up to a minute for it to end
#                                  (ended then, with "FAILED: MESSAGE")
#   end_process MESSAGE PIDFILE    the same wait for any process started with a pid file
#   await_end PID                  waits up to a minute for PID to end
#   remove_work                    removes $work (kept with KEEP_WORK set); called last, from
#                                  the test's EXIT trap: a program whose output under $work says
#                                  it took an unhandled exception fails the test (exit 1), even
#                                  where its exit code was 0
#   make_folders DIR...            makes the test's folders; one that cannot be made (a full
#                                  disk, say) ends the test naming that, before a program
#                                  answers for a folder that is not there
#   check NAME CONDITION...        "ok: NAME" or "FAILED: NAME", counted in $failures
#   winpath PATH                   PATH as Wine's programs take it

host_test_begin() {
    "$source/scripts/wine-run.sh" "$1" cmd /c exit 0 >/dev/null 2>&1
    # shellcheck disable=SC1091
    . "$1/wine.env"
    work=$(mktemp -d)
    failures=0
    host_test_build=$1
}

# shellcheck source=SCRIPTDIR/../../scripts/wine-path.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-path.sh"
# shellcheck source=SCRIPTDIR/../../scripts/wine-crash.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-crash.sh"

register() {
    local status=0
    "$WINE64" regsvr32 /s "$(winpath "$host_test_build/bin/$1")" </dev/null >/dev/null 2>&1 || status=$?
    [ "$status" -eq 0 ] && return 0
    echo "FAILED: $1 did not register (regsvr32 exit $status)"
    exit 1
}

check() { # check NAME CONDITION...
    local name=$1
    shift
    if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failures=$((failures + 1)); fi
}

await_end() {
    for _ in $(seq 600); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
}

end_process() {
    [ -f "$2" ] || return 0
    local pid
    pid=$(cat "$2")
    await_end "$pid"
    if kill -0 "$pid" 2>/dev/null; then
        echo "FAILED: $1"
        kill "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
}

end_host() {
    exec 3>&- 2>/dev/null
    end_process "$1" "$work/host.pid"
}

make_folders() {
    mkdir -p "$@" && return 0
    echo "FAILED: the test's folders cannot be made ($(df -h "${work:-/tmp}" 2>/dev/null | tail -1))"
    exit 1
}

remove_work() {
    local crash
    crash=$(wine_crashes "$work")
    if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
    [ -z "$crash" ] && return 0
    echo "FAILED: a Windows program of the test took an unhandled exception:"
    echo "$crash"
    exit 1
}

start_host() {
    local name=$1
    shift
    mkfifo "$work/in"
    "$@" <"$work/in" >"$work/log" 2>&1 &
    echo $! > "$work/host.pid"
    exec 3>"$work/in"
    for _ in $(seq 600); do
        grep -q '^listening' "$work/log" && break
        kill -0 "$(cat "$work/host.pid")" 2>/dev/null || break
        sleep 0.1
    done
    port=$(sed -n 's/^listening \([0-9]*\).*/\1/p' "$work/log" | tr -d '\r')
    [ -n "$port" ] || { echo "$name did not start:"; cat "$work/log"; exit 1; }
}
