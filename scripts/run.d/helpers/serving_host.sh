# Sourced by the steps of run.d that start a command-line host serving on 127.0.0.1 (outside
# run.d's own *.sh, so run.sh does not take it for a step).

# shellcheck source=SCRIPTDIR/../../wine-path.sh
. "$TOP/scripts/wine-path.sh"

# start_serving_host NAME DEMO LOG COMMAND...: starts COMMAND with its output in LOG; it reads
# DEMO/stdin and ends when that closes, so a sleeper holds the pipe open until run.sh ends it
# (both pids go to $RUN_PIDS_FILE). Waits up to 20 s for its "listening PORT" and sets pid and
# port; port is empty, and LOG shown, when NAME did not start.
start_serving_host() {
    local name=$1 demo=$2 log=$3
    shift 3
    mkfifo "$demo/stdin" 2>/dev/null || true
    sleep infinity >"$demo/stdin" &
    echo "$!" >>"$RUN_PIDS_FILE"
    "$@" <"$demo/stdin" >"$log" 2>&1 &
    pid=$!
    echo "$pid" >>"$RUN_PIDS_FILE"
    for _ in $(seq 1 100); do
        grep -q '^listening' "$log" 2>/dev/null && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    port=$(sed -n 's/^listening \([0-9]*\).*/\1/p' "$log" | tr -d '\r')
    if [ -z "$port" ]; then
        echo "run: $name did not start:"
        sed 's/^/run:   /' "$log"
    fi
}
