# shellcheck shell=bash
# Sourced by the scripts that hand paths to Wine's programs (run.d's steps, the test scripts):
#   winpath PATH   PATH (absolute, or taken from the current folder) as Wine's programs take it
# The harness's prefixes keep Wine's Z: drive as the root, so the path is written here and no
# Wine program is started for it: a winepath that failed under load answered nothing, and a
# host handed the empty answer served an empty folder.
winpath() {
    local path=$1
    [ "${path#/}" != "$path" ] || path=$PWD/$path
    echo "Z:${path//\//\\}"
}
