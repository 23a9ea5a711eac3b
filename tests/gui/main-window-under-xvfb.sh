#!/bin/sh
# Starts the real program on a virtual X display, waits for its main window by caption,
# checks its size, and ends the program. Usage: main-window-under-xvfb.sh PROGRAM
set -eu

program=$1
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

# xvfb-run picks a free display, so this can run beside other tests.
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" sh -eu -c '
    program=$1
    log=$(mktemp)
    trap "rm -f \"$log\"" EXIT
    QT_QPA_PLATFORM=xcb "$program" >"$log" 2>&1 &
    pid=$!

    found=""
    tries=0
    while [ $tries -lt 200 ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the program ended before its window appeared:" >&2
            cat "$log" >&2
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
    case "$found" in
        *" 97x166+"*) ;;
        *) echo "the main window is not 97 x 166" >&2; exit 1 ;;
    esac
' sh "$program"
