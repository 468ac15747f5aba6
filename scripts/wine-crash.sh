# shellcheck shell=bash
# Sourced by every script that runs Windows programs under Wine and judges how they ended.
# A program that takes an unhandled exception says so on its standard error ("wine: Unhandled
# page fault on ...", then the debugger's "Unhandled exception: ..."), but when the fault was
# in a worker thread Wine's debugger can end it with exit code 0: the printed line is what
# tells. A child process that shares its parent's standard error is caught the same way.
#   wine_crashes FILE...   prints the first such lines of the files (text files only, folders
#                          searched), nothing when there are none
wine_crashes() {
    grep -rIhE '^(wine: Unhandled |Unhandled exception: )' -- "$@" 2>/dev/null | head -n 3 || true
}
