#!/usr/bin/env bash
# make tsan: the host tests of the code that runs threads (BtCoreApi's core over the simulator,
# the OBEX engine and GOEP, Sync, BppApi, BipApi, the SBC codec) built under ThreadSanitizer in
# build/tsan and run. A report fails its test; cmake/tsan.supp lists what is suppressed and why.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=${BUILD_ROOT:-$top/build}
tests="btcoreapi_tests stacksim_tests obex_tests goep_tests sync_tests bppapi_tests bipapi_tests sbc_tests"
BUILD_TARGETS=$tests "$top/scripts/build.sh" tsan
cd "$root/tsan"
ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 900 -R "^($(tr ' ' '|' <<<"$tests"))\$"
