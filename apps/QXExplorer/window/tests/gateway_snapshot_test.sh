#!/usr/bin/env bash
# gateway_snapshot_test.sh SOURCE BUILD: QXExplorer.exe on BtStackService.exe with a PulseAudio
# server of the check's own, so that Wine gives the PC its "Bluetooth Hands-free Audio" endpoint
# and the hands-free unit keeps the phone's gateway link the shell view asks for
# (QXWindowClient.ThePhonesGatewayConnectedAsTheShellViewAsks). The snapshot it leaves is read
# with snapshot_reader.py: the phone connected and its 0x111F service in use with the status text
# "Connected" (offset 610); the link is the local adapter's hands-free service's, whose first
# connection text (offset 1076) names the phone and its address. The unit's handler writes no
# connection text on the phone's service.
set -uo pipefail
source=$1 build=$2
server=$source/testing/scripts/pulse_audio_server.sh
pulse=$build/pulse-gateway-snapshot
snapshot=$build/artifacts/qxwindow_gateway_connected.bin
rm -f "$snapshot"
"$server" start "$pulse" || exit 1
trap '"$server" stop "$pulse"' EXIT

(cd "$build/bin" && PULSE_SERVER="unix:$pulse/native" PULSE_RUNTIME_PATH="$pulse/runtime" PULSE_COOKIE="$pulse/cookie" \
    QX_GATEWAY_SNAPSHOT=1 "$source/scripts/wine-run.sh" "$build" "$build/bin/qxwindow_client_tests.exe" \
    --gtest_filter=QXWindowClient.ThePhonesGatewayConnectedAsTheShellViewAsks)
rc=$?
[ -f "$snapshot" ] || { echo "no snapshot was left"; exit 1; }
description=$(python3 "$source/apps/QXExplorer/window/tests/snapshot_reader.py" --describe "$snapshot")
echo "$description"
# a device's lines as the reader gives them: its device line and its services' lines
lines_of() { printf '%s\n' "$description" | awk -v address="$1" '/^device / { on = ($2 == address) } on'; }
phone=$(lines_of 00:1A:7D:DA:71:01)
adapter=$(lines_of 00:1B:DC:0F:10:01)
failures=0
check() {
    if printf '%s\n' "$3" | grep -Eq "$2"; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        failures=$((failures + 1))
    fi
}
check "the phone is connected" '^device 00:1A:7D:DA:71:01 .* connected=1 ' "$phone"
check "its gateway is in use and reads Connected" '^service 0x111F .* inuse=1 status="Connected" connection=""$' "$phone"
check "the adapter's hands-free service is in use and names the phone" \
    '^service 0x111E .* inuse=1 status="Connected" connection="Phone\(00:1A:7D:DA:71:01\)"$' "$adapter"
[ "$rc" -eq 0 ] && [ "$failures" -eq 0 ]
