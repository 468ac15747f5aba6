#!/usr/bin/env bash
# bench-smoke.sh FIGURE COMMAND...: runs one benchmark (make test's smoke run gives it a small
# size; make bench runs its native programs through it too) and fails when it fails, reports
# an error (Google Benchmark's "ERROR OCCURRED" leaves the exit code 0) or prints no line
# matching the extended regular expression FIGURE. No time is judged: the machines are shared.
set -uo pipefail
figure=$1
shift
# the benchmark's name: a Windows program's, not that of the script running it under Wine
name=$(basename "$1")
[ "$name" = wine-run.sh ] && [ $# -ge 3 ] && name=$(basename "$3")
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
    echo "bench: $name failed (exit $status)"
    exit 1
fi
if grep -q 'ERROR OCCURRED' "$out"; then
    echo "bench: $name reported an error"
    exit 1
fi
if ! tr -d '\r' <"$out" | grep -Eq "$figure"; then
    echo "bench: $name printed no figure (a line matching: $figure)"
    exit 1
fi
exit 0
