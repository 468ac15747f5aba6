#!/usr/bin/env bash
# wine_crash_test.sh SOURCE BUILD: a Windows program that takes an unhandled exception in a
# worker thread fails however it is run by the tests, although Wine may end it with exit code 0:
# through ctest's emulator (scripts/wine-run.sh), and through the scripts that start programs
# themselves (host_test.sh's end of test). A program that ends well still passes.
set -uo pipefail
source=$1 build=$2
# shellcheck source=host_test.sh
. "$source/testing/scripts/host_test.sh"
host_test_begin "$build"
trap remove_work EXIT
program=$build/bin/worker_fault.exe

# several runs: the exit code Wine gives such a program varies from run to run
for run in 1 2 3 4; do
    rc=0
    "$source/scripts/wine-run.sh" "$build" "$program" fault >"$work/run$run.txt" 2>&1 || rc=$?
    check "run $run of a worker's fault fails through wine-run.sh (exit $rc)" test "$rc" -ne 0
    check "run $run names the unhandled exception" grep -q 'took an unhandled exception' "$work/run$run.txt"
done
rc=0
"$source/scripts/wine-run.sh" "$build" "$program" >"$work/calm.txt" 2>&1 || rc=$?
check "a program that ends well passes through wine-run.sh" test "$rc" -eq 0

# a host test whose tool faulted: its end of test fails it, even where every check passed
rc=0
(
    work=$(mktemp -d)
    "$WINE64" "$program" fault </dev/null >"$work/tool.log" 2>&1
    remove_work
) >"$work/host_test.txt" 2>&1 || rc=$?
check "a host test whose tool faulted fails at its end" test "$rc" -ne 0
check "it names the fault" grep -q 'took an unhandled exception' "$work/host_test.txt"
rm -f "$work"/run*.txt "$work/host_test.txt"
exit $failures
