#!/usr/bin/env bash
# bench_obexftp.sh SOURCE BUILD [MB [OBEX_MIB]]: MB/s of Debian's obexftp getting and putting
# one file of MB megabytes (100 by default) from and to FxServerHost.exe on 127.0.0.1, beside a
# raw copy of as many bytes over a loopback TCP connection (the goal: within 2x of it); then the
# same for a client of 64 KiB packets and a file of OBEX_MIB MiB (512 by default: 1 GiB each
# way takes well over a minute on a busy machine).
set -uo pipefail
source=$1 build=$2 megabytes=${3:-100} obexMib=${4:-512}
for tool in obexftp python3; do
    command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 0; }
done
[ -f "$build/bin/FxServerHost.exe" ] || { echo "no FxServerHost.exe in $build: skipped"; exit 0; }
"$source/scripts/wine-run.sh" "$build" cmd /c exit 0 >/dev/null 2>&1
# shellcheck disable=SC1091
. "$build/wine.env"
work=$(mktemp -d)
cleanup() {
    exec 3>&- 2>/dev/null
    if [ -f "$work/host.pid" ]; then
        pid=$(cat "$work/host.pid")
        for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=SCRIPTDIR/../../../scripts/wine-path.sh
. "$source/scripts/wine-path.sh"
now() { date +%s%N; }
# rate BYTES START END: MB/s with one decimal
rate() { awk -v b="$1" -v ns="$(($3 - $2))" 'BEGIN { printf "%.1f", (ns > 0 ? b / 1048576 / (ns / 1e9) : 0) }'; }

"$WINE64" regsvr32 /s "$(winpath "$build/bin/FtpObject.dll")" >/dev/null 2>&1
mkdir -p "$work/pub" "$work/other" "$work/client"
bytes=$((megabytes * 1048576))
head -c "$bytes" /dev/urandom > "$work/pub/big.bin"
cp "$work/pub/big.bin" "$work/client/up.bin"
mkfifo "$work/in"
# two shares, so the root lists them and "Pub" is a folder of its own
"$WINE64" "$build/bin/FxServerHost.exe" --tcp 0 "Pub=$(winpath "$work/pub"):0x77" "Other=$(winpath "$work/other"):0x77" \
    <"$work/in" >"$work/log" 2>&1 &
echo $! > "$work/host.pid"
exec 3>"$work/in"
for _ in $(seq 600); do grep -q '^listening' "$work/log" && break; sleep 0.1; done
port=$(sed -n 's/^listening \([0-9]*\).*/\1/p' "$work/log" | tr -d '\r')
[ -n "$port" ] || { echo "FxServerHost did not start"; exit 1; }
ftp() { (cd "$work/client" && obexftp -n "127.0.0.1:$port" "$@" >/dev/null 2>&1); }

start=$(now); ftp -c Pub -g big.bin; end=$(now)
cmp -s "$work/pub/big.bin" "$work/client/big.bin" || { echo "obexftp GET: the file differs"; exit 1; }
get=$(rate "$bytes" "$start" "$end")
start=$(now); ftp -c Pub -p up.bin; end=$(now)
cmp -s "$work/client/up.bin" "$work/pub/up.bin" || { echo "obexftp PUT: the file differs"; exit 1; }
put=$(rate "$bytes" "$start" "$end")
# rawcopy FILE: MB/s of the file's bytes copied over a loopback connection, in 64 KiB writes
# and reads
rawcopy() {
python3 - "$1" <<'EOF'
import socket, sys, threading, time
source = open(sys.argv[1], "rb")
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
def drain():
    conn, _ = server.accept()
    while conn.recv(65536):
        pass
    conn.close()
reader = threading.Thread(target=drain)
reader.start()
start = time.monotonic()
client = socket.create_connection(server.getsockname())
size = 0
while True:
    chunk = source.read(65536)
    if not chunk:
        break
    client.sendall(chunk)
    size += len(chunk)
client.close()
reader.join()
print("%.1f" % (size / 1048576 / (time.monotonic() - start)))
EOF
}
raw=$(rawcopy "$work/client/up.bin")
echo "obexftp GET of $megabytes MB from FxServerHost: $get MB/s"
echo "obexftp PUT of $megabytes MB to FxServerHost:   $put MB/s"
echo "raw loopback copy of $megabytes MB:            $raw MB/s"
awk -v g="$get" -v p="$put" -v r="$raw" 'BEGIN {
    slow = g < p ? g : p
    factor = 0
    if (slow > 0) factor = r / slow
    printf "slowest transfer is %.1fx below the raw copy (goal: within 2x)\n", factor }'

# a client of 64 KiB packets, with a file of its own size
rm -f "$work/pub/big.bin" "$work/pub/up.bin" "$work/client/big.bin"
obexBytes=$((obexMib * 1048576))
head -c "$obexBytes" /dev/urandom > "$work/pub/obex.bin"
peer() { python3 "$source/testing/scripts/obex_peer.py" "$port" "$@" --folder Pub; }
# peer get|put NAME FILE prints "<code> <seconds>"; the rate, or 0 when it failed
peerRate() {
    # shellcheck disable=SC2046
    set -- $(peer "$@")
    [ "${1:-}" = 0x20 ] || { echo 0; return; }
    rate "$obexBytes" 0 "$(awk -v s="$2" 'BEGIN { printf "%.0f", s * 1e9 }')"
}
obexGet=$(peerRate get obex.bin "$work/client/obex.bin")
cmp -s "$work/pub/obex.bin" "$work/client/obex.bin" || { echo "obex GET: the file differs"; exit 1; }
rm -f "$work/pub/obex.bin"
obexPut=$(peerRate put obex-up.bin "$work/client/obex.bin")
cmp -s "$work/client/obex.bin" "$work/pub/obex-up.bin" || { echo "obex PUT: the file differs"; exit 1; }
obexRaw=$(rawcopy "$work/client/obex.bin")
size="$obexMib MiB"
[ "$obexMib" -eq 1024 ] && size="1 GiB"
echo "obex $size get $obexGet MiB/s, put $obexPut MiB/s (raw loopback copy $obexRaw MiB/s)"
