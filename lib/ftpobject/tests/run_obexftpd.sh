#!/usr/bin/env bash
# run_obexftpd.sh SOURCE BUILD TEST_EXE: runs the obexftpd test of TEST_EXE against Debian's
# obexftpd, which listens on every interface: it runs in a private network namespace behind a
# relay (testing/scripts/run_in_private_network.sh).
set -uo pipefail
source=$1 build=$2 exe=$3
command -v obexftpd >/dev/null || { echo "obexftpd missing: skipped"; exit 0; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
echo "hello from obexftpd" > "$root/hello.txt"
"$source/testing/scripts/run_in_private_network.sh" 650 "exec obexftpd -c '$root' -n 650" \
    "$source/scripts/wine-run.sh" "$build" "$exe" --gtest_filter=ObexFtpd.*
