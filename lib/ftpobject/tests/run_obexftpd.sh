#!/usr/bin/env bash
# run_obexftpd.sh SOURCE BUILD TEST_EXE: runs the obexftpd test of TEST_EXE against Debian's
# obexftpd. obexftpd listens on every interface, so it runs in a private network namespace
# whose only interface is the loopback; a relay carries connections to it from 127.0.0.1 of
# this machine, and nothing outside the machine can reach it.
set -uo pipefail
source=$1 build=$2 exe=$3
here=$(cd "$(dirname "$0")" && pwd)
for tool in obexftpd unshare ip python3; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 0; }
done
unshare -n true 2>/dev/null || { echo "no private network namespace here: skipped"; exit 0; }

work=$(mktemp -d)
cleanup() {
    for name in obexftpd relay outside; do
        [ -f "$work/$name.pid" ] && kill "$(cat "$work/$name.pid")" 2>/dev/null
    done
    # the namespace's shell reaps obexftpd and ends
    [ -f "$work/inside.pid" ] && wait "$(cat "$work/inside.pid")" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/root"
echo "hello from obexftpd" > "$work/root/hello.txt"
# each process notes its own id, so that only these are ended
unshare -n bash -c '
    ip link set lo up
    obexftpd -c "$1/root" -n 650 >/dev/null 2>&1 &
    echo $! > "$1/obexftpd.pid"
    python3 "$2/obex_relay.py" inside "$1/relay.sock" 650 &
    echo $! > "$1/relay.pid"
    wait' inside "$work" "$here" </dev/null >/dev/null 2>&1 &
echo $! > "$work/inside.pid"
for _ in $(seq 600); do [ -S "$work/relay.sock" ] && break; sleep 0.1; done
python3 "$here/obex_relay.py" outside "$work/relay.sock" > "$work/port" </dev/null 2>/dev/null &
echo $! > "$work/outside.pid"
for _ in $(seq 600); do [ -s "$work/port" ] && break; sleep 0.1; done
export VLT_OBEXFTPD_PORT=$(cat "$work/port")
"$source/scripts/wine-run.sh" "$build" "$exe" --gtest_filter=ObexFtpd.*
