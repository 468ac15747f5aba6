#!/usr/bin/env bash
# run_obexftp.sh SOURCE BUILD: Debian's obexftp with the IrMC target (-U IRMC) against the
# synchronisation library's server in IrmcServerHost.exe on 127.0.0.1: the device
# information, the whole phone book, its change log and a put of a new card. obexftp 0.24
# exits 255 even after a success, so the output and the files are what count.
set -uo pipefail
source=$1 build=$2
command -v obexftp >/dev/null || { echo "obexftp missing: skipped"; exit 0; }
# shellcheck source=../../../testing/scripts/host_test.sh
. "$source/testing/scripts/host_test.sh"
host_test_begin "$build"
cleanup() {
    # the host ends when its input closes; one that does not within a minute is ended
    end_host "IrmcServerHost did not end when its input closed"
    remove_work
}
trap cleanup EXIT

mkdir -p "$work/pc" "$work/client"
printf 'BEGIN:VCARD\r\nVERSION:2.1\r\nN:Obexftp;Put\r\nEND:VCARD\r\n' > "$work/client/new.vcf"
start_host IrmcServerHost "$WINE64" "$build/bin/IrmcServerHost.exe" "$(winpath "$work/pc")"
irmc() { (cd "$work/client" && timeout 120 obexftp -n "127.0.0.1:$port" -U IRMC -S "$@" 2>>"$work/obexftp.err"); }

irmc -g telecom/devinfo.txt >/dev/null
check "device information" grep -q '^MANU:VELTORA' "$work/client/devinfo.txt"
irmc -g telecom/pb/luid/0.log >/dev/null
check "change log: the head and a reset" grep -q '^\*' "$work/client/0.log"
check "change log: the PC's serial number" grep -q '^SN:SN01' "$work/client/0.log"
irmc -g telecom/pb.vcf >/dev/null
check "phone book: both cards" test "$(grep -c '^BEGIN:VCARD' "$work/client/pb.vcf")" = 2
check "phone book: each with its LUID" grep -q '^X-IRMC-LUID:pc-2' "$work/client/pb.vcf"
irmc -o telecom/pb/luid/.vcf -p new.vcf >/dev/null

# the host prints the PC's store once its input closes and it has ended
exec 3>&-
await_end "$(cat "$work/host.pid")"
check "put: the card is in the PC's store" grep -q '^N:Obexftp;Put' "$work/log"
if [ "$failures" -ne 0 ]; then
    echo "--- host"; cat "$work/log"; echo "--- obexftp"; cat "$work/obexftp.err"
fi
exit "$failures"
