#!/bin/sh
# Takes docs/screenshot-windows-console.png: kvpatch.exe in a Wine console window on a virtual X
# display, showing a patch's header and the Russian outcome messages of an application and a roll
# back on copies of the examples.
# Usage: scripts/screenshot-windows-console.sh [KVPATCH] (default build-windows/kvpatch.exe, with
# the tests' Wine prefix beside it: make screenshot builds them).
# Needs xvfb and imagemagick (scripts/install-deps.sh screenshot).
set -eu

root="$(cd "$(dirname "$0")/.." && pwd)"
kvpatch="$(realpath "${1:-$root/build-windows/kvpatch.exe}")"
build="$(dirname "$kvpatch")"
[ -f "$build/wine-prefix-gui/system.reg" ] || { echo "no Wine prefix in $build: make screenshot first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/examples/fw.smg" "$root/examples/nodelay.kv" "$work/"

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
exe=$(winpath "$kvpatch") fw=$(winpath "$work/fw.smg") patch=$(winpath "$work/nodelay.kv")
"$root/scripts/on-virtual-display.sh" 900x560 sh -c '
    export WINEPREFIX="$1/wine-prefix-gui" WINEDEBUG=-all
    wineconsole cmd /k "$2 info $4 & $2 apply $3 $4 & $2 status $3 $4 & $2 rollback $3 $4" &
    sleep 15
    import -window root -crop 662x250+0+0 +repage "$5"
    wineserver -k || true
' sh "$build" "$exe" "$fw" "$patch" "$root/docs/screenshot-windows-console.png"
echo "docs/screenshot-windows-console.png"
