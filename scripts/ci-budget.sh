#!/usr/bin/env bash
# ci-budget.sh: the cost of a CI run on a small machine, not part of `make test`. Clones HEAD
# afresh, then runs its `make test` on two cores (taskset -c 0,1; CPUS names two others) with
# ccache off, and prints "two-core make test: S s (build B s, tests T s)". The run's output stays
# in the printed log; WORK names the folder for the clone (default: a fresh temporary one,
# removed on success).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${WORK:-$(mktemp -d)}
tree=$work/tree
log=$work/make-test.log

rm -rf "$tree"
git clone -q --no-checkout "$top" "$tree" || exit 1
git -C "$tree" checkout -q --detach "$(git -C "$top" rev-parse HEAD)" || exit 1

started=$(date +%s)
(cd "$tree" && CCACHE_DISABLE=1 JOBS=2 BUILD_ROOT= taskset -c "${CPUS:-0,1}" make test) >"$log" 2>&1
status=$?
total=$(( $(date +%s) - started ))

# "build wall: host 120s, win32 80s, win64 200s"
build=$(sed -nE 's/^build wall: //p' "$log" | tr ',' '\n' | sed -nE 's/.* ([0-9]+)s$/\1/p' | awk '{ s += $1 } END { print s + 0 }')
tail -3 "$log"
echo "two-core make test: $total s (build $build s, tests $((total - build)) s)"
if [ "$status" -ne 0 ]; then
    echo "make test failed; its output: $log"
    exit "$status"
fi
[ -z "${WORK:-}" ] && rm -rf "$work"
exit 0
