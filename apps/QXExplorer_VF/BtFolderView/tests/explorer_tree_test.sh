#!/usr/bin/env bash
# explorer_tree_test.sh SOURCE_DIR BUILD_DIR: Wine's own explorer.exe as the folder's client.
# Registers BtFolderView.dll, starts explorer.exe with the default devices' snapshot
# (VLT_SHELL_SNAPSHOT), expands its folder tree from outside with btfolder_driver.exe, checks
# that the devices show under "Lumeway" by their own names, and saves the window as
# BUILD_DIR/artifacts/btfolder_tree.png (checked for its size, its colours and no black area).
set -euo pipefail
src=$1
build=$2
run=$src/scripts/wine-run.sh
bin=$build/bin
out=$build/artifacts
mkdir -p "$out"
rm -f "$out/btfolder_tree.png"
# shellcheck disable=SC1091
. "$build/wine.env" 2>/dev/null || "$src/scripts/wine-harness.sh" start "$build"
# shellcheck disable=SC1091
. "$build/wine.env"
# shellcheck source=SCRIPTDIR/../../../../scripts/wine-path.sh
. "$src/scripts/wine-path.sh"

"$run" "$build" regsvr32 /s "$(winpath "$bin/BtFolderView.dll")"
# Wine draws the caption itself where no window manager runs
"$run" "$build" reg add 'HKCU\Software\Wine\AppDefaults\explorer.exe\X11 Driver' /v Decorated /d N /f >/dev/null

explorer=
cleanup() {
    "$WINE64" "$bin/btfolder_driver.exe" close >/dev/null 2>&1 || true
    if [ -n "$explorer" ]; then
        for _ in $(seq 1 50); do kill -0 "$explorer" 2>/dev/null || break; sleep 0.2; done
        kill "$explorer" 2>/dev/null || true
    fi
    "$WINE64" regsvr32 /s /u "$(winpath "$bin/BtFolderView.dll")" >/dev/null 2>&1 || true
}
trap cleanup EXIT

VLT_TESTING=1 VLT_SHELL_SNAPSHOT=$(winpath "$src/apps/QXExplorer_VF/BtFolderView/tests/data/default_devices.snapshot") \
    "$WINE64" explorer.exe </dev/null >"$out/btfolder_explorer.log" 2>&1 &
explorer=$!

# a deadline only a fault reaches: the window, then the devices once expanded
tree=
for _ in $(seq 1 150); do
    tree=$("$WINE64" "$bin/btfolder_driver.exe" tree 2>/dev/null | tr -d '\r' || true)
    case $tree in *Lumeway*) break ;; esac
    sleep 0.4
done
for _ in $(seq 1 50); do
    "$WINE64" "$bin/btfolder_driver.exe" expand >/dev/null 2>&1 || true
    tree=$("$WINE64" "$bin/btfolder_driver.exe" tree 2>/dev/null | tr -d '\r' || true)
    case $tree in *'    My Local Services'*) break ;; esac
    sleep 0.4
done
echo "$tree"
# the folder's children by their own names, one level below "Lumeway"
children=$(awk '/^  Lumeway$/ { inside = 1; next } inside && /^    [^ ]/ { print substr($0, 5); next } inside && !/^     / { inside = 0 }' <<<"$tree")
for device in Phone Headset Printer Laptop 'My Local Services'; do
    if ! grep -qxF "$device" <<<"$children"; then
        echo "missing under Lumeway: $device"
        exit 1
    fi
done
if grep -qF 'Lumeway\' <<<"$tree"; then
    echo "a child of Lumeway shows the folder's path"
    exit 1
fi

read -r x y w h < <("$WINE64" "$bin/btfolder_driver.exe" rect | tr -d '\r')
ok=0
for _ in $(seq 1 30); do
    import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/btfolder_tree.png"
    size=$(identify -format '%w %h' "$out/btfolder_tree.png")
    colours=$(convert "$out/btfolder_tree.png" -format '%k' info:)
    # no black area: at most a few per cent of the pixels are black (text and lines)
    black=$(convert "$out/btfolder_tree.png" -fill white +opaque black -format '%[fx:1-mean]' info:)
    if [ "$size" = "$w $h" ] && [ "$colours" -ge 16 ] && awk -v b="$black" 'BEGIN { exit !(b < 0.05) }'; then
        ok=1
        break
    fi
    sleep 0.5
done
echo "screenshot $out/btfolder_tree.png: $size, $colours colours, black share $black"
[ "$ok" -eq 1 ]
