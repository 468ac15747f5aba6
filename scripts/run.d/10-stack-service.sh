#!/usr/bin/env bash
# Starts the Bluetooth stack stand-in, BtStackService.exe, on the run's own copy of the default
# world (RUN_DATA/world, made from bin/default-world when missing): what the PC sends to its
# devices arrives there, never in bin.
set -euo pipefail
# shellcheck source=SCRIPTDIR/../wine-path.sh
. "$TOP/scripts/wine-path.sh"
exe=$BUILD/bin/BtStackService.exe
world=$RUN_DATA/world
if [ ! -e "$exe" ]; then
    echo "run: BtStackService.exe is not built; no stack stand-in"
    exit 0
fi
[ -d "$world" ] || cp -r "$BUILD/bin/default-world" "$world"
scenario=$world/default.scenario
log=$BUILD/BtStackService.log
# the radio's HCI commands as a btsnoop capture (tshark -r build/win64/hci.btsnoop)
capture=$BUILD/hci.btsnoop
rm -f "$capture"
VLT_BTSNOOP=$(winpath "$capture") "$WINE64" "$exe" --scenario "$(winpath "$scenario")" </dev/null >"$log" 2>&1 &
pid=$!
echo "$pid" >>"$RUN_PIDS_FILE"
for _ in $(seq 1 50); do
    grep -q "serving" "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
    echo "run: started BtStackService.exe (pid $pid) with $scenario (phone, headset, printer, computer); log $log"
    grep "serving" "$log" | sed 's/^/run: /' || true
    echo "run: its HCI commands go to $capture"
else
    echo "run: BtStackService.exe ended at once:"
    sed 's/^/run:   /' "$log"
fi
