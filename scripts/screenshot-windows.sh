#!/bin/sh
# Takes docs/screenshot-windows.png: korvel-patcher.exe under Wine on a virtual X display,
# driven as a user would (click "Открыть CG", type the target's name into the file dialog,
# click "Выбрать патч", type the patch's name), so both the main window and the information
# window show.
# Usage: scripts/screenshot-windows.sh [PROGRAM] (default build-windows/korvel-patcher.exe, with
# the tests' window-probe.exe and Wine prefix beside it: make screenshot builds them).
# Needs xvfb, xdotool and imagemagick (scripts/install-deps.sh screenshot).
set -eu

root="$(cd "$(dirname "$0")/.." && pwd)"
program="$(realpath "${1:-$root/build-windows/korvel-patcher.exe}")"
build="$(dirname "$program")"
output="$root/docs/screenshot-windows.png"
for needed in "$program" "$build/window-probe.exe" "$build/wine-prefix-gui/system.reg"; do
    [ -f "$needed" ] || { echo "no $needed: build it first (make screenshot)" >&2; exit 1; }
done
mkdir -p "$root/docs"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$root/scripts/screenshot-sample.sh" "$work"

cat >"$work/drive.sh" <<'DRIVE'
set -eu
program=$1 build=$2 work=$3 output=$4
export WINEPREFIX="$build/wine-prefix-gui" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wine "$program" >"$work/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT

probe() { wine "$build/window-probe.exe" "$@" 2>/dev/null | tr -d '\r'; }
# Waits up to 30 s for a command to succeed.
await() {
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ $tries -lt 300 ] || { echo "waited in vain for: $*; the program said:" >&2; cat "$work/program.log" >&2; exit 1; }
        sleep 0.1
    done
}
shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
gone() { ! shown "$1"; }
# Clicks a button of the main window, types the file's full name into the dialog it opens.
choose() {
    set -- $(probe window "Korvel Patcher" | sed -n "s/^button [a-z]* \([0-9]*\) \([0-9]*\) $1\$/\1 \2/p") "$2"
    xdotool mousemove "$1" "$2" click 1
    await shown Open
    xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^Open$' | head -n 1)"
    xdotool type --delay 10 "Z:$(printf %s "$3" | tr / '\\')"
    xdotool key Return
    await gone Open
}

await shown "Korvel Patcher"
choose "Открыть CG" "$work/sample.smg"
choose "Выбрать патч" "$work/sample.kv"
await shown "Патч Info"
# Let the windows paint before the picture is taken.
sleep 1
import -window root "$work/screen.png"

# Without a window manager Wine draws the Windows frames itself; the two windows are put on a
# plain desktop colour, with a margin.
set -- $(probe window "Korvel Patcher" | sed -n 's/^frame //p') $(probe window "Патч Info" | sed -n 's/^frame //p')
margin=12
left=$(( ($1 < $5 ? $1 : $5) - margin ))
top=$(( ($2 < $6 ? $2 : $6) - margin ))
right=$(( ($3 > $7 ? $3 : $7) + margin ))
bottom=$(( ($4 > $8 ? $4 : $8) + margin ))
convert -size "$((right - left))x$((bottom - top))" xc:'#3a6ea5' \
    \( "$work/screen.png" -crop "$(($3 - $1))x$(($4 - $2))+$1+$2" +repage \) -geometry "+$(($1 - left))+$(($2 - top))" -composite \
    \( "$work/screen.png" -crop "$(($7 - $5))x$(($8 - $6))+$5+$6" +repage \) -geometry "+$(($5 - left))+$(($6 - top))" -composite \
    "$output"
DRIVE

"$root/scripts/on-virtual-display.sh" 1280x800 \
    sh ${SCREENSHOT_TRACE:+-x} "$work/drive.sh" "$program" "$build" "$work" "$output"
echo "wrote $output"
