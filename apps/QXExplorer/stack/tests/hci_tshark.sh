#!/bin/sh
# Decodes the bring-up's and the suspend's HCI captures with tshark: scans on for inquiry and
# page at bring-up; scans off, the firmware hold and the pre-boot switch at suspend.
set -e
check() {
    capture="$1/artifacts/$2"
    shift 2
    text=$(tshark -r "$capture" -V 2>&1)
    for want in "$@"; do
        if ! printf '%s\n' "$text" | grep -qi "$want"; then
            echo "missing in the decode of $capture: $want"
            printf '%s\n' "$text" | head -80
            exit 1
        fi
    done
}
check "$1" bringup_hci.btsnoop "Write Scan Enable" "Inquiry Scan enabled/Page Scan enabled"
check "$1" suspend_hci.btsnoop "Write Scan Enable" "No Scans enabled" "0xfc1c" "0xfcfe"
echo "tshark decodes both captures"
