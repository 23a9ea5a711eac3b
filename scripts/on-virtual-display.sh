#!/bin/sh
# Runs a command on a virtual X display of its own: DISPLAY and XAUTHORITY name a fresh Xvfb that
# only this run's cookie opens, and that ends with the command.
#
# The display number is drawn at random from a wide range rather than taken as the lowest free
# one, so that other jobs on the machine (xvfb-run -a starts at 99 for all of them) seldom reach
# for the same one. When the display is lost under the command anyway, or the command exits 75
# to say that it could not use the display, the run is repeated on a new display, three runs at
# most. A failure of the command on a display that still answers is the command's own and ends
# the run with its status.
#
# Usage: on-virtual-display.sh WIDTHxHEIGHT COMMAND [ARG...]
set -eu

screen=$1
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-display.XXXXXX")
server=""
display=""

stop_server() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
        server=""
    fi
}
trap 'stop_server; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

answers() { XAUTHORITY="$work/auth" xdpyinfo -display "$display" >/dev/null 2>&1; }

# Starts Xvfb on a display nobody holds and waits until it answers with this run's cookie, so
# that a stranger's server on the same number is never taken for ours.
start_server() {
    for try in 1 2 3 4 5 6 7 8 9 10; do
        number=$(shuf -i 200-9999 -n 1)
        if [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; then
            continue
        fi
        display=":$number"
        : >"$work/auth"
        xauth -q -f "$work/auth" add "$display" . "$(mcookie)"
        Xvfb "$display" -screen 0 "${screen}x24" -nolisten tcp -auth "$work/auth" \
            >"$work/server.log" 2>&1 &
        server=$!
        waited=0
        while kill -0 "$server" 2>/dev/null; do
            answers && return 0
            waited=$((waited + 1))
            [ $waited -lt 200 ] || break
            sleep 0.05
        done
        stop_server
    done
    echo "no virtual X display could be started; the last server said:" >&2
    cat "$work/server.log" >&2
    exit 1
}

run=1
while :; do
    start_server
    status=0
    DISPLAY=$display XAUTHORITY="$work/auth" "$@" || status=$?
    lost=""
    if [ $status -eq 75 ]; then
        lost="the command could not use the virtual display $display"
    elif [ $status -ne 0 ] && ! { kill -0 "$server" 2>/dev/null && answers; }; then
        lost="the virtual display $display was lost under the command"
    fi
    stop_server
    if [ -z "$lost" ] || [ $run -ge 3 ]; then
        [ -z "$lost" ] || echo "$lost, in each of $run runs" >&2
        exit $status
    fi
    echo "$lost; running it again on a new display" >&2
    run=$((run + 1))
done
