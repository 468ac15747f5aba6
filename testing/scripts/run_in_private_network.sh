#!/usr/bin/env bash
# run_in_private_network.sh PORT SERVER TEST...: runs SERVER (a bash command) in a private
# network namespace whose only interface is the loopback, where it listens on PORT of every
# interface; a relay carries connections to it from 127.0.0.1 of this machine, then TEST runs
# here with that port in VLT_RELAY_PORT. Nothing outside the machine can reach SERVER. Every
# process started here is ended by its own id; the exit code is TEST's.
set -uo pipefail
port=$1 server=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
for tool in unshare ip python3; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 0; }
done
unshare -n true 2>/dev/null || { echo "no private network namespace here: skipped"; exit 0; }

work=$(mktemp -d)
cleanup() {
    for name in server relay outside; do
        [ -f "$work/$name.pid" ] && kill "$(cat "$work/$name.pid")" 2>/dev/null
    done
    # the namespace's shell reaps the server and ends
    [ -f "$work/inside.pid" ] && wait "$(cat "$work/inside.pid")" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# each process notes its own id, so that only these are ended
unshare -n bash -c '
    ip link set lo up
    bash -c "$3" </dev/null >/dev/null 2>&1 &
    echo $! > "$1/server.pid"
    python3 "$2/obex_relay.py" inside "$1/relay.sock" "$4" &
    echo $! > "$1/relay.pid"
    wait' inside "$work" "$here" "$server" "$port" </dev/null >/dev/null 2>&1 &
echo $! > "$work/inside.pid"
for _ in $(seq 600); do [ -S "$work/relay.sock" ] && break; sleep 0.1; done
python3 "$here/obex_relay.py" outside "$work/relay.sock" > "$work/port" </dev/null 2>/dev/null &
echo $! > "$work/outside.pid"
for _ in $(seq 600); do [ -s "$work/port" ] && break; sleep 0.1; done
VLT_RELAY_PORT=$(cat "$work/port")
export VLT_RELAY_PORT
"$@"
