#!/usr/bin/env bash
# Checks the include and path-text rules, builds the three configurations and runs every test: host
# (ASan/UBSan, with the fuzz targets for a short time), win32 (export tables) and win64 under
# Wine. Prints the build times, then one summary line; non-zero on failure.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$top/build}
times=$(mktemp)
trap 'rm -f "$times"' EXIT

passed=0
failed=0
echo "== include rule"
if python3 "$top/scripts/check-includes.py" "$top"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
fi
echo "== path text rule"
if python3 "$top/scripts/check-path-text.py" "$top"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
fi

BUILD_TIMES=$times "$top/scripts/build.sh" host win32 win64 || { echo "$passed passed, $((failed + 1)) failed"; exit 1; }
run_ctest() {
    local dir=$1 log
    log=$(mktemp)
    (cd "$dir" && ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 900) 2>&1 | tee "$log"
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
    if [ -n "$line" ]; then
        local total fail
        total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
        fail=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
        passed=$((passed + total - fail))
        failed=$((failed + fail))
    elif ! grep -q 'No tests were found' "$log"; then
        failed=$((failed + 1))
    fi
    rm -f "$log"
}

echo "== host tests and fuzz targets"
run_ctest "$root/host"
echo "== win32 export tables"
run_ctest "$root/win32"
echo "== win64 tests under Wine"
. "$top/scripts/wine-session.sh"
wine_session "$root/win64"
trap 'wine_session_end; rm -f "$times"' EXIT
"$top/scripts/wine-harness.sh" start "$root/win64"
run_ctest "$root/win64"
wine_session_end || failed=$((failed + 1))

# one line per kind of time: wall, summed compile and link steps (.ninja_log), CPU
summary() {
    awk -v col="$1" '{ printf "%s%s %ss", (NR > 1 ? ", " : ""), $1, $col }' "$times"
}
echo "build wall: $(summary 2)"
echo "build steps: $(summary 3) (summed from .ninja_log)"
echo "build: $(summary 4) (CPU)"
awk '{ cpu += $4; files += $5 }
     END { printf "build cost: %d CPU-s for %d source files (%.1f per file)\n", cpu, files, files ? cpu / files : 0 }' "$times"
echo "disk left: $(df -h --output=avail "$root" 2>/dev/null | tail -1 | tr -d ' ')"
echo "all configurations: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
