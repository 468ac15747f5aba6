# program_start.sh, sourced by the folder's end-to-end scripts after they set src, build, bin
# and out: the Wine harness of BUILD_DIR, and the real main program on BtStackService.
#   start_program NAME   BtStackService.exe serves a copy of the default world of this run's own
#                        (nothing is written beside the program) on a pipe of its own,
#                        QXExplorer.exe brings the stack up on it (VLT_DEVENV=stack-service);
#                        returns once the program says it is ready. Sets $stack and $program;
#                        transcripts in $out/NAME_stack.log and $out/NAME_program.log
#   stop_program PID...  closes the program, then ends each process, every wait bounded; when
#                        a transcript tells of an unhandled exception it says so and sets
#                        program_crashed=1, which the test's EXIT trap turns into exit 1
# shellcheck shell=bash disable=SC2154,SC2034
# shellcheck disable=SC1091
. "$build/wine.env" 2>/dev/null || "$src/scripts/wine-harness.sh" start "$build"
# shellcheck disable=SC1091
. "$build/wine.env"
# shellcheck source=SCRIPTDIR/../../../../scripts/wine-path.sh
. "$src/scripts/wine-path.sh"
# shellcheck source=SCRIPTDIR/../../../../scripts/wine-crash.sh
. "$src/scripts/wine-crash.sh"
stack='' program='' world_parent='' program_logs=() program_crashed=0

start_program() {
    local name=$1 pipe
    pipe='\\.\pipe\VeltoraBtStack-'$name-$$
    "$WINE64" "$bin/qx_run_helper.exe" offer </dev/null >/dev/null 2>&1
    # the program's file-transfer side makes FtpObject's client when it starts
    "$WINE64" regsvr32 /s "$(winpath "$bin/FtpObject.dll")" </dev/null >/dev/null 2>&1
    # a value left by a program that was ended from outside must not pass for this one's
    "$WINE64" reg add 'HKLM\Software\veltora' /v qxe_ready /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
    world_parent=$(mktemp -d)
    program_logs+=("$out/${name}_stack.log" "$out/${name}_program.log")
    cp -r "$bin/default-world" "$world_parent/world"
    "$WINE64" "$bin/BtStackService.exe" --pipe "$pipe" --scenario "$(winpath "$world_parent/world/default.scenario")" \
        </dev/null >"$out/${name}_stack.log" 2>&1 &
    stack=$!
    for _ in $(seq 1 150); do grep -q serving "$out/${name}_stack.log" 2>/dev/null && break; sleep 0.2; done
    VLT_STACK_PIPE=$pipe VLT_DEVENV=stack-service VLT_PROMPTS='*=IDOK' "$WINE64" "$bin/QXExplorer.exe" </dev/null \
        >"$out/${name}_program.log" 2>&1 &
    program=$!
    # a deadline only a fault reaches: a loaded machine takes its time
    for _ in $(seq 1 240); do
        "$WINE64" reg query 'HKLM\Software\veltora' /v qxe_ready 2>/dev/null | grep -q '0x1' && return 0
        sleep 0.5
    done
    echo "the main program did not bring the stack up"
    return 1
}

stop_program() {
    "$WINE64" "$bin/qx_run_helper.exe" close </dev/null >/dev/null 2>&1 || true
    for pid in "$@"; do
        for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
        kill "$pid" 2>/dev/null || true
    done
    [ -z "$world_parent" ] || rm -rf "$world_parent"
    local crash
    crash=$(wine_crashes "${program_logs[@]}")
    [ -z "$crash" ] && return 0
    echo "FAILED: the stack service or the main program took an unhandled exception:"
    echo "$crash"
    program_crashed=1
}
