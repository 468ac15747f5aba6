#!/usr/bin/env bash
# run_relay_pty.sh SOURCE BUILD [bench [BYTES]]: FaxRelayHost.exe relays between two Wine COM ports, each
# one end of a socat pty pair; python3-serial plays the modem and the remote device at the other
# ends. 64 KiB cross each way at once; a missing modem port gives its failure line; a modem that
# stops reading does not keep the relay from closing at the end of its input. With "bench": 1 MiB
# (or BYTES) each way at once, and each direction's bytes per second.
set -uo pipefail
source=$1 build=$2
# Debian's python3, which has python3-serial
python=/usr/bin/python3
for tool in socat $python; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 0; }
done
$python -c 'import serial' 2>/dev/null || { echo "python3-serial missing: skipped"; exit 0; }
# shellcheck source=../../../../testing/scripts/host_test.sh
. "$source/testing/scripts/host_test.sh"
host_test_begin "$build"
peer=$source/apps/QXExplorer/faxrelay/tests/relay_pty_peer.py
# COM numbers no other test uses (the ctest entry holds their lock)
modem_com=57 bluetooth_com=58
dosdevices=$WINEPREFIX/dosdevices

cleanup() {
    exec 3>&- 2>/dev/null
    end_process "relay did not end" "$work/host.pid"
    for pidfile in "$work"/socat*.pid "$work"/flood.pid; do
        [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null && wait "$(cat "$pidfile")" 2>/dev/null
    done
    rm -f "$dosdevices/com$modem_com" "$dosdevices/com$bluetooth_com"
    remove_work
}
trap cleanup EXIT

# a pty pair per side: NAME_wine for Wine's COM port, NAME_peer for python
pty_pair() {
    socat pty,raw,echo=0,link="$work/$1_wine" pty,raw,echo=0,link="$work/$1_peer" </dev/null >/dev/null 2>&1 &
    echo $! > "$work/socat_$1.pid"
    for _ in $(seq 100); do [ -e "$work/$1_wine" ] && [ -e "$work/$1_peer" ] && return 0; sleep 0.1; done
    echo "socat made no pty pair for $1"
    exit 1
}

# starts the relay on its fifo (descriptor 3) and waits for its first line
start_relay() {
    rm -f "$work/in"
    mkfifo "$work/in"
    "$WINE64" "$build/bin/FaxRelayHost.exe" "$@" <"$work/in" >"$work/log" 2>&1 &
    echo $! > "$work/host.pid"
    exec 3>"$work/in"
    for _ in $(seq 600); do [ -s "$work/log" ] && grep -q . "$work/log" && break; sleep 0.1; done
}

# closes the relay's input and waits up to `seconds` for "closed"
close_relay() {
    exec 3>&-
    for _ in $(seq $(($1 * 10))); do grep -q '^closed' "$work/log" && break; sleep 0.1; done
    grep -q '^closed' "$work/log"
}

pty_pair modem
pty_pair bluetooth
ln -sfn "$work/modem_wine" "$dosdevices/com$modem_com"
ln -sfn "$work/bluetooth_wine" "$dosdevices/com$bluetooth_com"

if [ "${3:-}" = bench ]; then
    start_relay $modem_com COM$bluetooth_com
    check "the relay connects both sides" grep -q '^relaying' "$work/log"
    size=${4:-1048576}
    check "$size bytes each way at once" timeout 300 $python "$peer" bench "$work/modem_peer" "$work/bluetooth_peer" "$size"
    check "the relay closes at the end of its input" close_relay 15
    end_process "relay did not end" "$work/host.pid"
    exit $((failures > 0))
fi

start_relay $modem_com COM$bluetooth_com
check "the relay connects both sides" grep -q '^relaying' "$work/log"
check "64 KiB cross each way at once, byte for byte" \
    timeout 150 $python "$peer" exchange "$work/modem_peer" "$work/bluetooth_peer" 65536
check "the relay closes at the end of its input" close_relay 15
end_process "relay did not end" "$work/host.pid"

start_relay 59 COM$bluetooth_com
check "a missing modem port gives its failure line" grep -q '^modem side failed 8' "$work/log"
check "and the relay still closes" close_relay 15
end_process "relay did not end" "$work/host.pid"

start_relay $modem_com COM$bluetooth_com
check "the relay connects again" grep -q '^relaying' "$work/log"
# the flood must not hold the relay's input open
timeout 60 $python "$peer" flood "$work/bluetooth_peer" 30 >"$work/flood.log" 3>&- &
echo $! > "$work/flood.pid"
# every buffer up to the modem is full: the relay's write into it waits
for _ in $(seq 300); do grep -q stalled "$work/flood.log" && break; sleep 0.1; done
check "the remote device's writes stall" grep -q stalled "$work/flood.log"
check "a modem that stops reading does not hold the relay: closed within 15 s" close_relay 15
end_process "relay did not end" "$work/host.pid"

cat "$work/log"
exit $((failures > 0))
