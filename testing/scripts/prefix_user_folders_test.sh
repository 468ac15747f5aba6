#!/usr/bin/env bash
# prefix_user_folders_test.sh SOURCE BUILD: the harness's prefix keeps its user folders to itself.
# The folders Windows programs are given for Documents, Desktop, Downloads, Music, Pictures,
# Videos and Templates are real folders inside the prefix (no link to the user's home on the
# way), and a start of the harness turns a link that Wine made in a prefix booted earlier into a
# real folder, leaving what the link pointed at alone.
set -uo pipefail
source=$1 build=$2
# shellcheck source=host_test.sh
. "$source/testing/scripts/host_test.sh"
host_test_begin "$build"
trap remove_work EXIT
prefix=$(realpath "$WINEPREFIX")

# the shell's own record of the folders, as SHGetFolderPath gives them
values=("Personal" "Desktop" "{374DE290-123F-4565-9164-39C4925E467B}" "My Music" "My Pictures" "My Videos" "Templates")
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders'
"$WINE64" reg query "$key" </dev/null 2>/dev/null | tr -d '\r' >"$work/folders"
own_folder() { # own_folder UNIX_PATH: a directory that stays inside the prefix when every link is followed
    local real
    real=$(realpath "$1") && [ -d "$real" ] && [[ $real == "$prefix"/* ]]
}
windows=()
for value in "${values[@]}"; do
    path=$(grep -F "    $value    REG_SZ    " "$work/folders" | sed 's/.*REG_SZ    //')
    check "the shell names a folder for $value" test -n "$path"
    windows+=("${path:-C:\\missing}")
done
mapfile -t unix < <("$WINE64" winepath -u "${windows[@]}" </dev/null 2>/dev/null | tr -d '\r')
for i in "${!values[@]}"; do
    folder=${unix[$i]%/}
    # Wine makes a folder it names on its first use; only Documents and its siblings are linked
    mkdir -p "$folder"
    check "${values[$i]} (${windows[$i]}) is a real folder inside the prefix" own_folder "$folder"
done

# a link as Wine makes it in a prefix booted before the harness made its folders its own
for user in "$prefix"/drive_c/users/*; do
    [ "${user##*/}" != Public ] && break
done
outside=$work/outside
mkdir -p "$outside"
echo "the user's own" >"$outside/kept.txt"
link=$user/linked-$$
ln -s "$outside" "$link"
"$source/scripts/wine-harness.sh" start "$build" >/dev/null 2>&1
check "a link to the home becomes a real, empty folder" own_folder "$link"
check "that folder is empty" test -z "$(ls -A "$link" 2>/dev/null)"
check "what the link pointed at is left alone" test "$(cat "$outside/kept.txt")" = "the user's own"
rm -rf "$link"
exit $((failures > 0))
