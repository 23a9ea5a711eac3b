#!/bin/sh
# Starts the real program on a virtual X display, waits for its main window by caption,
# checks its size and that it lies wholly on the screen, and ends the program.
# Usage: main-window-under-xvfb.sh PROGRAM [SCALE [SCREEN]]: QT_SCALE_FACTOR (default 1) and
# the screen's size (default 1280x800). KORVEL_MAIN_CLIENT: the window's size as designed,
# WIDTHxHEIGHT.
set -eu
: "${KORVEL_MAIN_CLIENT:?the main window's designed size, WIDTHxHEIGHT}"

program=$1
scale=${2:-1}
screen=${3:-1280x800}
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

# A display of its own, so this can run beside other tests and other jobs.
exec "$(dirname "$0")/../../scripts/on-virtual-display.sh" "$screen" sh -eu -c '
    program=$1 scale=$2 screen=$3
    log=$(mktemp)
    trap "rm -f \"$log\"" EXIT
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale "$program" >"$log" 2>&1 &
    pid=$!

    found=""
    tries=0
    while [ $tries -lt 200 ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the program ended before its window appeared:" >&2
            cat "$log" >&2
            # The display went away under the program, which is no fault of it: try another.
            ! grep -q "could not connect to display" "$log" || exit 75
            exit 1
        fi
        # The window that carries the program class is the real one, not the client leader.
        found=$(xwininfo -root -tree | grep "\"Korvel Patcher\": (\"korvel-patcher\"" || true)
        [ -n "$found" ] && break
        tries=$((tries + 1))
        sleep 0.1
    done

    kill "$pid"
    wait "$pid" 2>/dev/null || true
    if [ -z "$found" ]; then
        echo "no window captioned \"Korvel Patcher\" within 20 s" >&2
        cat "$log" >&2
        exit 1
    fi
    echo "found:$found"
    # "... WIDTHxHEIGHT+X+Y  +ABSX+ABSY"
    set -- $(echo "$found" | sed "s/.*  \([0-9]*\)x\([0-9]*\)+[-0-9]*+[-0-9]*  +\([-0-9]*\)+\([-0-9]*\)$/\1 \2 \3 \4/")
    width=$1 height=$2 left=$3 top=$4
    designed_width=${KORVEL_MAIN_CLIENT%x*} designed_height=${KORVEL_MAIN_CLIENT#*x}
    if [ "$width" -ne $((designed_width * scale)) ] || [ "$height" -ne $((designed_height * scale)) ]; then
        echo "the main window is ${width} x ${height}, not $KORVEL_MAIN_CLIENT at scale $scale" >&2
        exit 1
    fi
    if [ "$left" -lt 0 ] || [ "$top" -lt 0 ] || [ $((left + width)) -gt "${screen%x*}" ] ||
       [ $((top + height)) -gt "${screen#*x}" ]; then
        echo "the main window at $left,$top is not wholly on the $screen screen" >&2
        exit 1
    fi
' sh "$program" "$scale" "$screen"
