#!/bin/sh
# The virtual display the window tests run on: it answers, a display lost under the command or
# refused by it (exit 75) is replaced by a new one for at most three runs, and a command's own
# failure on a display that still answers ends the run with the command's status.
set -eu

runner="$(dirname "$0")/../../scripts/on-virtual-display.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# expect NAME STATUS RUNS COMMAND: the runner's status and how many times the command ran.
expect() {
    name=$1 status=$2 runs=$3 command=$4
    : >"$work/runs"
    got=0
    RUNS="$work/runs" "$runner" 320x240 sh -c "echo \$DISPLAY >>\"\$RUNS\"; $command" 2>"$work/err" || got=$?
    ran=$(wc -l <"$work/runs")
    distinct=$(sort -u "$work/runs" | wc -l)
    if [ "$got" -ne "$status" ] || [ "$ran" -ne "$runs" ] || [ "$distinct" -ne "$runs" ]; then
        echo "FAILED $name: status $got (want $status), $ran runs on $distinct displays (want $runs)" >&2
        cat "$work/err" >&2
        failed=1
    fi
}

expect "a display that answers"           0 1 'xdpyinfo >/dev/null'
expect "the command fails on its own"     3 1 'xdpyinfo >/dev/null; exit 3'
expect "the command cannot use it"        75 3 'exit 75'
expect "lost once, then kept"             0 2 \
    '[ $(wc -l <"$RUNS") -gt 1 ] || { pkill -f "Xvfb $DISPLAY -screen"; sleep 0.5; xdpyinfo; }'
expect "lost every time"                  1 3 \
    'pkill -f "Xvfb $DISPLAY -screen"; sleep 0.5; xdpyinfo'
[ $failed -eq 0 ] && echo passed
exit $failed
