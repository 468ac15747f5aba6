#!/usr/bin/env bash
# Runs every benchmark program of the bench build (bin/*_bench), then the obexftp transfer
# benchmark against FxServerHost, the Outlook contact store's benchmark, the IrMC sync
# benchmark, the fax relay through pty pairs, the file-transfer front end's 16 MiB run against
# BtStackService.exe's phone, the shell folder view's fills and QXExplorer.exe's discovery of
# 1,000 simulated devices when the win64 build is there, stopping the Wine harness that starts
# unless it was running before.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
found=0
for b in "$top"/build/bench/bin/*_bench; do
    [ -x "$b" ] || continue
    found=1
    echo "== $(basename "$b")"
    "$b"
done
[ "$found" -eq 1 ] || echo "bench: no benchmark programs built"
# obexftp against FxServerHost under Wine, beside a raw loopback copy (needs the win64 build)
if [ -f "$top/build/win64/bin/FxServerHost.exe" ]; then
    echo "== obexftp against FxServerHost"
    . "$top/scripts/wine-session.sh"
    wine_session "$top/build/win64"
    trap wine_session_end EXIT
    bash "$top/lib/ftpobject/tests/bench_obexftp.sh" "$top" "$top/build/win64"
    wine_session_end
else
    echo "== obexftp against FxServerHost: skipped (build win64 first: make run or make test)"
fi
# the Outlook contact store against its stand-in under Wine (needs the win64 build)
if [ -f "$top/build/win64/bin/outlook_contacts_bench.exe" ]; then
    echo "== outlook contacts against the stand-in"
    . "$top/scripts/wine-session.sh"
    wine_session "$top/build/win64"
    trap wine_session_end EXIT
    "$top/scripts/wine-run.sh" "$top/build/win64" "$top/build/win64/bin/outlook_contacts_bench.exe"
    wine_session_end
else
    echo "== outlook contacts against the stand-in: skipped (build win64 first: make run or make test)"
fi
# an IrMC sync of 1,000 and 10,000 contacts against BtStackService.exe's phone (needs the win64 build)
if [ -f "$top/build/win64/bin/irmc_sync_bench.exe" ]; then
    echo "== irmc sync against the simulated phone"
    . "$top/scripts/wine-session.sh"
    wine_session "$top/build/win64"
    trap wine_session_end EXIT
    "$top/scripts/wine-run.sh" "$top/build/win64" "$top/build/win64/bin/irmc_sync_bench.exe"
    wine_session_end
else
    echo "== irmc sync against the simulated phone: skipped (build win64 first: make run or make test)"
fi
# the fax relay between two socat pty pairs under Wine, each way at once (needs the win64 build)
if [ -f "$top/build/win64/bin/FaxRelayHost.exe" ]; then
    echo "== fax relay through two pty pairs"
    . "$top/scripts/wine-session.sh"
    wine_session "$top/build/win64"
    trap wine_session_end EXIT
    bash "$top/apps/QXExplorer/faxrelay/tests/run_relay_pty.sh" "$top" "$top/build/win64" bench
    wine_session_end
else
    echo "== fax relay through two pty pairs: skipped (build win64 first: make run or make test)"
fi
# the file-transfer front end moving 16 MiB through BtStackService.exe's phone (needs the win64 build)
if [ -f "$top/build/win64/bin/ft_front_bench.exe" ]; then
    echo "== ftp front end against the simulated phone"
    . "$top/scripts/wine-session.sh"
    wine_session "$top/build/win64"
    trap wine_session_end EXIT
    "$top/scripts/wine-run.sh" "$top/build/win64" "$top/build/win64/bin/ft_front_bench.exe"
    wine_session_end
else
    echo "== ftp front end against the simulated phone: skipped (build win64 first: make run or make test)"
fi
# the shell folder's view filled from a 500-device snapshot and a 2,000-entry listing, in its
# test harness (needs the win64 build)
if [ -f "$top/build/win64/bin/btfolder_tests.exe" ]; then
    echo "== shell folder view fills"
    . "$top/scripts/wine-session.sh"
    wine_session "$top/build/win64"
    trap wine_session_end EXIT
    (cd "$top/build/win64/bin" && VLT_TESTING=1 VLT_SOURCE_DIR="$top" VLT_BINARY_DIR="$top/build/win64" \
        "$top/scripts/wine-run.sh" "$top/build/win64" "$top/build/win64/bin/btfolder_tests.exe" \
        --gtest_also_run_disabled_tests --gtest_filter='ShellView.DISABLED_Bench*') | grep '^btfolder view' || true
    wine_session_end
else
    echo "== shell folder view fills: skipped (build win64 first: make run or make test)"
fi
# QXExplorer.exe discovering 1,000 devices of BtStackService.exe, with and without extended
# inquiry (needs the win64 build)
if [ -f "$top/build/win64/bin/qxexplorer_discovery_bench.exe" ]; then
    echo "== qxexplorer discovery of 1,000 simulated devices"
    . "$top/scripts/wine-session.sh"
    wine_session "$top/build/win64"
    trap wine_session_end EXIT
    "$top/scripts/wine-run.sh" "$top/build/win64" "$top/build/win64/bin/qxexplorer_discovery_bench.exe"
    wine_session_end
else
    echo "== qxexplorer discovery of 1,000 simulated devices: skipped (build win64 first: make run or make test)"
fi
