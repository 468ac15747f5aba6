#!/usr/bin/env bash
# run_obex_test.sh SOURCE BUILD TEST_EXE: runs the obex_test cases of TEST_EXE against
# openobex's obex_test in server mode, which serves one session per run on port 650 of every
# interface: it runs in a private network namespace behind a relay
# (testing/scripts/run_in_private_network.sh) and stores what it receives in its folder.
set -uo pipefail
source=$1 build=$2 exe=$3
command -v obex_test >/dev/null || { echo "obex_test missing: skipped"; exit 0; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export VLT_OBEX_TEST_FOLDER="$root"
# one session per run: a run (in a namespace of its own) for each case
status=0
for case in OurPushLandsWhole OurCardPullIsNotFound; do
    "$source/testing/scripts/run_in_private_network.sh" 650 "cd '$root' && echo s | exec obex_test -i" \
        "$source/scripts/wine-run.sh" "$build" "$exe" --gtest_filter=ObexTest.$case || status=1
done
exit $status
