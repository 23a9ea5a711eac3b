#!/bin/sh
# Takes docs/screenshot.png: the real program on a virtual X display with a window manager,
# driven like a user would (click "Открыть CG", type the target's name, click "Выбрать патч",
# type the patch's name), so both the main window and the patch information window show.
# Usage: scripts/screenshot.sh [PROGRAM] (default build/korvel-patcher);
# SCREENSHOT_TRACE=1 shows each step.
# Needs xvfb, openbox, xdotool, x11-utils and imagemagick (scripts/install-deps.sh screenshot).
set -eu

root="$(cd "$(dirname "$0")/.." && pwd)"
program="$(realpath "${1:-$root/build/korvel-patcher}")"
output="$root/docs/screenshot.png"
[ -x "$program" ] || { echo "no program at $program: build it first (make build)" >&2; exit 1; }
mkdir -p "$root/docs"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$root/scripts/screenshot-sample.sh" "$work"

cat >"$work/drive.sh" <<'DRIVE'
set -eu
program=$1 work=$2 output=$3

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# A window mapped while the window manager is still starting can be left unmanaged and unmapped.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "openbox did not start" >&2; exit 1; }
    sleep 0.1
done
QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
pid=$!
trap 'kill $pid $wm 2>/dev/null || true' EXIT

# The id of the visible window with this caption, once it shows (within 30 s).
window() {
    tries=0
    while [ $tries -lt 300 ]; do
        found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        tries=$((tries + 1))
        sleep 0.1
    done
    echo "no window \"$1\" showed; the program said:" >&2
    cat "$work/program.log" >&2
    xwininfo -root -tree >&2
    return 1
}

main=$(window 'Korvel Patcher')
sleep 1

# Chooses a file in the program's file-open dialog by typing its full name.
choose() {
    xdotool mousemove --window "$main" 48 "$1" click 1
    dialog=$(window Open)
    xdotool windowactivate --sync "$dialog"
    sleep 0.5
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 15 "$2"
    xdotool key Return
    while xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1; do sleep 0.1; done
}

choose 20 "$work/sample.smg"     # btnOpenCG
choose 51 "$work/sample.kv"      # btnChoosePatch
info=$(window 'Патч Info')
sleep 1

# Left, top, right and bottom of a window with the frame the window manager put around it.
frame() {
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= *//; s/,//g')
    xwininfo -id "$1" | awk -v extents="$extents" '
        /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /Width:/ {w=$NF} /Height:/ {h=$NF}
        END {split(extents, e, " "); print x - e[1], y - e[3], x + w + e[2], y + h + e[4]}'
}
set -- $(frame "$main") $(frame "$info")
margin=12
left=$(( ($1 < $5 ? $1 : $5) - margin ))
top=$(( ($2 < $6 ? $2 : $6) - margin ))
right=$(( ($3 > $7 ? $3 : $7) + margin ))
bottom=$(( ($4 > $8 ? $4 : $8) + margin ))
import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$output"
DRIVE

"$root/scripts/on-virtual-display.sh" 1280x800 \
    sh ${SCREENSHOT_TRACE:+-x} "$work/drive.sh" "$program" "$work" "$output"
echo "wrote $output"
