#!/bin/sh
# Decodes the roles' HCI capture with tshark: the two scan-type commands, the radio-maker
# query and Remote Name Request Cancel must be there.
set -e
capture="$1/artifacts/roles_hci.btsnoop"
text=$(tshark -r "$capture" -V 2>&1)
for want in "Write Page Scan Type" "Write Inquiry Scan Type" "Remote Name Request Cancel" "0xfc09"; do
    if ! printf '%s\n' "$text" | grep -qi "$want"; then
        echo "missing in the decode: $want"
        printf '%s\n' "$text" | head -80
        exit 1
    fi
done
echo "tshark decodes all four"
