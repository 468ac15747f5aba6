#!/usr/bin/env bash
# stress-test.sh [N]: a load check of the test suites, not part of `make test`. Builds host and
# win64, then runs both suites N times (default 5) with ctest at twice the core count while a
# CPU hog of the same width runs beside them. Prints each run's failures (their output is kept
# in build/stress) and ends with
# "N passed, M failed", counting runs.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$top/build}
runs=${1:-5}
width=$(( $(nproc) * 2 ))

"$top/scripts/build.sh" host win64 >/dev/null || { echo "build failed"; exit 1; }

hogs=()
stop_hogs() {
    [ ${#hogs[@]} -gt 0 ] && kill "${hogs[@]}" 2>/dev/null
    wait "${hogs[@]}" 2>/dev/null
    hogs=()
}
. "$top/scripts/wine-session.sh"
wine_session "$root/win64"
cleanup() {
    stop_hogs
    wine_session_end
}
trap cleanup EXIT
for _ in $(seq "$width"); do
    (while :; do :; done) </dev/null >/dev/null 2>&1 &
    hogs+=($!)
done

"$top/scripts/wine-harness.sh" start "$root/win64" >/dev/null
passed=0
failed=0
for run in $(seq "$runs"); do
    failures=()
    for config in host win64; do
        log=$root/stress/run-$run-$config.log
        mkdir -p "$root/stress"
        (cd "$root/$config" && ctest -j "$width" --timeout 900 --output-on-failure) >"$log" 2>&1
        while read -r name; do failures+=("$config/$name"); done < <(
            sed -nE '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]+ - ([^ ]+) \(.*/\1/p' "$log")
        if ! grep -qE 'tests passed, [0-9]+ tests? failed' "$log"; then
            failures+=("$config/(no summary)")
        fi
    done
    if [ ${#failures[@]} -eq 0 ]; then
        passed=$((passed + 1))
        echo "run $run: passed"
    else
        failed=$((failed + 1))
        echo "run $run: failed: ${failures[*]} (logs in $root/stress)"
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
