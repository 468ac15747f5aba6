#!/usr/bin/env bash
# build.sh CONFIG... : configures and builds each configuration in build/CONFIG, then prints
# its wall time and the summed time of its compile and link steps (from .ninja_log).
# BUILD_TARGETS limits the build to those targets.
# BUILD_TIMES names a file that gets one "CONFIG WALL STEPS CPU SOURCES" line per configuration.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}

# ccache, when installed, is shared by every work tree of the machine: paths under the tree
# are hashed relative to the build folder, so two clones hit the same entries. ccache's check
# of include files changed while a compile runs stays on: without it, a source edited during a
# build can leave its old object cached under the new text.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS=pch_defines,time_macros
fi

# children_ms: sets children to the user and system time, in ms, of this shell's finished
# children (times must run in this shell: a command substitution is a fresh process)
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
children_ms() {
    times > "$times_file"
    children=$(tail -1 "$times_file" | tr -d s |
        awk '{ n = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); n += p[1] * 60 + p[2] } printf "%d", n * 1000 }')
}

# summed duration in seconds of the .ninja_log entries whose output is newer than $2 (ns)
ninja_seconds() {
    awk -v since="$2" 'NR > 1 && $3 >= since { s += $2 - $1 } END { printf "%d", s / 1000 }' "$1"
}

# the tree's source files compiled by the .ninja_log entries of folder $1 newer than $2 (ns):
# an object of a unity batch counts the sources it includes
ninja_sources() {
    local dir=$1 n=0 output
    while read -r output; do
        case $output in
            */Unity/unity_*) n=$((n + $(grep -c '^#include' "$dir/${output%.*}"))) ;;
            *) n=$((n + 1)) ;;
        esac
    done < <(awk -v since="$2" 'NR > 1 && $3 >= since && $4 ~ /\.(o|obj)$/ { print $4 }' "$dir/.ninja_log" | sort -u)
    echo "$n"
}

for config in "$@"; do
    dir=${BUILD_ROOT:-$top/build}/$config
    # optimisation and debug flags come from cmake/bt.cmake, per configuration
    args=(-G Ninja -S "$top" -B "$dir" -DBT_CONFIG="$config" -DCMAKE_BUILD_TYPE=None "${launcher[@]}")
    case $config in
        win64) args+=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-win64.cmake") ;;
        win32) args+=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-win32.cmake") ;;
        host|tsan) args+=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14) ;;
        bench) ;;
        *) echo "unknown configuration $config" >&2; exit 2 ;;
    esac
    # a host folder configured with another compiler starts afresh
    if { [ "$config" = host ] || [ "$config" = tsan ]; } && [ -f "$dir/CMakeCache.txt" ] &&
       ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-14' "$dir/CMakeCache.txt"; then
        rm -rf "$dir"
    fi
    started=$(date +%s%N)
    children_ms; cpu_before=$children
    cmake "${args[@]}" >/dev/null
    echo "== building $config"
    # BUILD_TARGETS (names separated by spaces) builds only those targets
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$jobs" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
    wall=$(( ($(date +%s%N) - started) / 1000000000 ))
    children_ms; cpu=$(( (children - cpu_before) / 1000 ))
    steps=0
    sources=0
    if [ -f "$dir/.ninja_log" ]; then
        steps=$(ninja_seconds "$dir/.ninja_log" "$started")
        sources=$(ninja_sources "$dir" "$started")
    fi
    echo "== built $config in ${wall}s: compile and link steps ${steps}s summed, ${cpu}s of CPU, $sources source files"
    if [ -n "${BUILD_TIMES:-}" ]; then echo "$config $wall $steps $cpu $sources" >> "$BUILD_TIMES"; fi
done
exit 0
