#!/usr/bin/env bash
# run_ftfront_serve.sh SOURCE BUILD: Debian's obexftp against the front end's server side
# (FtFrontHost.exe --serve) on 127.0.0.1, the permission prompts answered by VLT_PROMPTS:
# a put answered yes lands, one answered no or closed is refused and obexftp does not hang;
# a folder creation answered OK is made, one cancelled is not; each share lists its entries
# with the permissions of its bits (0x77, 0x17, 0x10). obexftp 0.24 exits 255 even after a success, so the
# output and the files are what count.
set -uo pipefail
source=$1 build=$2
command -v obexftp >/dev/null || { echo "obexftp missing: skipped"; exit 0; }
# shellcheck source=../../../../testing/scripts/host_test.sh
. "$source/testing/scripts/host_test.sh"
host_test_begin "$build"
cleanup() {
    end_host "FtFrontHost did not end when its input closed"
    remove_work
}
trap cleanup EXIT

register FtpObject.dll
make_folders "$work/pub" "$work/ro" "$work/bare" "$work/client"
for share in pub ro bare; do echo "$share" > "$work/$share/f.txt"; mkdir "$work/$share/d"; done
for name in yes no closed; do echo "$name" > "$work/client/$name.txt"; done
export VLT_TESTING=1
export VLT_PROMPTS="yes.txt=IDYES|no.txt=IDNO|closed.txt=IDCANCEL|made=IDOK|nope=IDCANCEL"
start_host FtFrontHost "$WINE64" "$build/bin/FtFrontHost.exe" --serve --tcp 0 \
    "Pub=$(winpath "$work/pub"):0x77" "Ro=$(winpath "$work/ro"):0x17" "Bare=$(winpath "$work/bare"):0x10"
ftp() { (cd "$work/client" && timeout 120 obexftp -n "127.0.0.1:$port" "$@" 2>>"$work/obexftp.err"); }
# the shares the server took are printed before "serving"
for _ in $(seq 600); do grep -q '^serving' "$work/log" && break; sleep 0.1; done
check "the server took the three shares" test "$(grep -c '^share \(Pub\|Ro\|Bare\) ' "$work/log")" = 3

ftp -l > "$work/root.xml"
check "the root lists the shares" grep -q 'folder name="Bare"' "$work/root.xml"
for share in Pub Ro Bare; do ftp -l "$share" > "$work/$share.xml"; done
perm() { grep "name=\"$2\"" "$work/$1.xml" | sed -n 's/.*user-perm="\([RWD]*\)".*/\1/p'; }
check "0x77: files and folders read, write, delete" test "$(perm Pub f.txt) $(perm Pub d)" = "RWD RWD"
check "0x17: files all, folders read" test "$(perm Ro f.txt) $(perm Ro d)" = "RWD R"
check "0x10: no rights on files or folders" test "$(perm Bare f.txt)|$(perm Bare d)" = "|"
ftp -c Pub -p yes.txt >/dev/null
check "a put answered yes lands" cmp -s "$work/client/yes.txt" "$work/pub/yes.txt"
ftp -c Pub -p no.txt >/dev/null
check "a put answered no is refused" test ! -e "$work/pub/no.txt"
ftp -c Pub -p closed.txt >/dev/null
check "a put whose prompt closed is refused" test ! -e "$work/pub/closed.txt"
ftp -c Pub -C made >/dev/null
check "a folder allowed is made" test -d "$work/pub/made"
ftp -c Pub -C nope >/dev/null
check "a folder refused is not" test ! -e "$work/pub/nope"
check "the front end saw the remote client" grep -q 'WM_FTP_SVC_CONNECTED' "$work/log"
check "and its requests' completions" grep -q 'WM_FTP_COMPLETE_SUCCESS 3' "$work/log"
if [ "$failures" -ne 0 ]; then
    echo "--- FtFrontHost"; cat "$work/log"; cat "$work"/*.xml
    echo "--- obexftp"; tail -20 "$work/obexftp.err"
fi
exit $((failures > 0))
