#!/usr/bin/env bash
# check-driver.sh OBJDUMP SYS DLL...: the driver image is a native-subsystem file that imports
# from exactly the named modules. Prints what it found; fails naming the difference.
set -euo pipefail
objdump=$1 sys=$2
shift 2
dump=$("$objdump" -p "$sys")
subsystem=$(echo "$dump" | awk '/^Subsystem/{print $2}')
if [ "$subsystem" != "00000001" ]; then
    echo "$(basename "$sys"): subsystem $subsystem, not Native (1)"; exit 1
fi
have=$(echo "$dump" | awk '/DLL Name:/{print $3}' | sort -u)
want=$(printf '%s\n' "$@" | sort -u)
if [ "$have" != "$want" ]; then
    echo "$(basename "$sys") imports from:"; echo "$have"; echo "expected:"; echo "$want"; exit 1
fi
echo "$(basename "$sys"): native, imports from $(echo "$have" | tr '\n' ' ')"
