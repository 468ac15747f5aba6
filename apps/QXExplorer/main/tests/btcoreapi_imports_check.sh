#!/usr/bin/env bash
# btcoreapi_imports_check.sh OBJDUMP --imports FILE... --others FILE...: the suite's modules
# share the one BtCoreApi.dll of their process. Each --imports FILE names BtCoreApi.dll in its
# import table; no FILE carries a copy of the library's core (its callback thread's trace
# text), which would run a second callback thread and request lock beside the DLL's.
set -euo pipefail
objdump=$1
shift
mode='' failed=0
for arg in "$@"; do
    case $arg in
        --imports | --others) mode=$arg; continue ;;
    esac
    name=$(basename "$arg")
    if [ "$mode" = --imports ] && ! grep -q 'DLL Name: BtCoreApi.dll' <<<"$("$objdump" -p "$arg")"; then
        echo "$name does not import BtCoreApi.dll"; failed=1
    fi
    if grep -aq 'BtCoreApi: CallbackThread' "$arg"; then
        echo "$name carries a copy of BtCoreApi's core"; failed=1
    fi
    [ "$failed" -ne 0 ] || echo "$name: no copy of BtCoreApi's core"
done
exit "$failed"
