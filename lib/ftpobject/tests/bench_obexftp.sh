#!/usr/bin/env bash
# bench_obexftp.sh SOURCE BUILD [MB]: MB/s of Debian's obexftp getting and putting one file of
# MB megabytes (100 by default) from and to FxServerHost.exe on 127.0.0.1, beside a raw copy of
# as many bytes over a loopback TCP connection (the goal: within 2x of it).
set -uo pipefail
source=$1 build=$2 megabytes=${3:-100}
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
winpath() { "$WINE64" winepath -w "$1" 2>/dev/null; }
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
# the same bytes copied over a loopback connection, in 64 KiB writes and reads
raw=$(python3 - "$work/client/up.bin" <<'EOF'
import socket, sys, threading, time
data = open(sys.argv[1], "rb").read()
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
view = memoryview(data)
for at in range(0, len(data), 65536):
    client.sendall(view[at:at + 65536])
client.close()
reader.join()
print("%.1f" % (len(data) / 1048576 / (time.monotonic() - start)))
EOF
)
echo "obexftp GET of $megabytes MB from FxServerHost: $get MB/s"
echo "obexftp PUT of $megabytes MB to FxServerHost:   $put MB/s"
echo "raw loopback copy of $megabytes MB:            $raw MB/s"
awk -v g="$get" -v p="$put" -v r="$raw" 'BEGIN {
    slow = g < p ? g : p
    factor = 0
    if (slow > 0) factor = r / slow
    printf "slowest transfer is %.1fx below the raw copy (goal: within 2x)\n", factor }'
