#!/usr/bin/env bash
# make bench: builds the bench configuration and the win64 benchmark programs, then runs every
# benchmark program of the bench build (bin/*_bench), the obexftp transfer benchmark against
# FxServerHost, the Outlook contact store's benchmark, the IrMC sync benchmark, the fax relay
# through pty pairs, the file-transfer front end's 16 MiB run against BtStackService.exe's
# phone, the shell folder view's fills and QXExplorer.exe's discovery of 1,000 simulated
# devices, each Wine step in a session of its own that stops the harness it started. A step
# that fails does not stop the next: every failure is named at the end, and the exit code is
# then 1.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
win64=$top/build/win64
failed=()

# step NAME COMMAND...: one step; a failure is noted by its name
step() {
    local name=$1
    shift
    echo "== $name"
    if ! "$@"; then
        echo "== $name: FAILED"
        failed+=("$name")
    fi
}

# under_wine COMMAND...: the command in a Wine session of its own; what it leaves running fails it
under_wine() (
    # shellcheck source=wine-session.sh
    . "$top/scripts/wine-session.sh"
    wine_session "$win64"
    trap wine_session_end EXIT
    status=0
    "$@" || status=$?
    trap - EXIT
    wine_session_end || status=1
    exit "$status"
)

wine_program() { under_wine "$top/scripts/wine-run.sh" "$win64" "$win64/bin/$1" "${@:2}"; }

# a Google Benchmark program reports a failed check as "ERROR OCCURRED" with exit code 0,
# which bench-smoke.sh counts as the failure it is
native_program() { "$top/scripts/bench-smoke.sh" . "$1"; }

# the shell folder's fills, in its test harness: the figures only
folder_fills() {
    local out status
    out=$(mktemp)
    (cd "$win64/bin" && VLT_TESTING=1 VLT_SOURCE_DIR="$top" VLT_BINARY_DIR="$win64" \
        "$top/scripts/wine-run.sh" "$win64" "$win64/bin/btfolder_tests.exe" \
        --gtest_also_run_disabled_tests --gtest_filter='ShellView.DISABLED_Bench*') >"$out" 2>&1
    status=$?
    grep '^btfolder view' "$out"
    [ "$status" -eq 0 ] || tail -20 "$out"
    rm -f "$out"
    return "$status"
}

start=$(date +%s)
step "build: bench configuration" "$top/scripts/build.sh" bench
# the Windows programs the Wine steps run, and what they start
step "build: win64 benchmark programs" env BUILD_TARGETS="FxServerHost FtpObject outlook_contacts_bench OutlookStandIn \
irmc_sync_bench FaxRelayHost ft_front_bench btfolder_tests qxexplorer_discovery_bench" "$top/scripts/build.sh" win64

found=0
for b in "$top"/build/bench/bin/*_bench; do
    [ -x "$b" ] || continue
    found=1
    step "$(basename "$b")" native_program "$b"
done
[ "$found" -eq 1 ] || { echo "bench: no benchmark programs built"; failed+=("benchmark programs (none built)"); }

if [ -f "$win64/bin/FxServerHost.exe" ]; then
    step "obexftp against FxServerHost" under_wine bash "$top/lib/ftpobject/tests/bench_obexftp.sh" "$top" "$win64"
fi
if [ -f "$win64/bin/outlook_contacts_bench.exe" ]; then
    step "outlook contacts against the stand-in" wine_program outlook_contacts_bench.exe
fi
# an IrMC sync of 1,000 and 10,000 contacts against BtStackService.exe's phone
if [ -f "$win64/bin/irmc_sync_bench.exe" ]; then
    step "irmc sync against the simulated phone" wine_program irmc_sync_bench.exe
fi
# the fax relay between two socat pty pairs under Wine, each way at once
if [ -f "$win64/bin/FaxRelayHost.exe" ]; then
    step "fax relay through two pty pairs" under_wine bash "$top/apps/QXExplorer/faxrelay/tests/run_relay_pty.sh" "$top" "$win64" bench
fi
# the file-transfer front end moving 16 MiB through BtStackService.exe's phone
if [ -f "$win64/bin/ft_front_bench.exe" ]; then
    step "ftp front end against the simulated phone" wine_program ft_front_bench.exe
fi
# the shell folder's view filled from a 500-device snapshot and a 2,000-entry listing
if [ -f "$win64/bin/btfolder_tests.exe" ]; then
    step "shell folder view fills" under_wine folder_fills
fi
# QXExplorer.exe discovering 1,000 devices of BtStackService.exe, with and without extended inquiry
if [ -f "$win64/bin/qxexplorer_discovery_bench.exe" ]; then
    step "qxexplorer discovery of 1,000 simulated devices" wine_program qxexplorer_discovery_bench.exe
fi

elapsed=$(($(date +%s) - start))
echo "make bench: built and ran in $((elapsed / 60)) min $((elapsed % 60)) s"
if [ "${#failed[@]}" -gt 0 ]; then
    echo "make bench: ${#failed[@]} step(s) failed:"
    printf '  %s\n' "${failed[@]}"
    exit 1
fi
echo "make bench: every step passed"
