#!/bin/sh
# The window program's command line where no window opens: --help and --version print and
# exit, a usage mistake exits 64, and without a display the program says so in one line and
# exits 1 rather than aborting. Usage: command-line-test.sh PROGRAM VERSION
set -u

program=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# A display number nobody holds.
free=4000
while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do free=$((free + 1)); done

# check NAME STATUS STDOUT-FIRST-LINE STDERR-LINES STDERR-FIRST-LINE ENV-ASSIGNMENTS... -- ARGS...
check() {
    name=$1 status=$2 out=$3 errLines=$4 err=$5
    shift 5
    set -- env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"
    got=0
    timeout 20 "$@" >"$work/out" 2>"$work/err" || got=$?
    problem=""
    [ "$got" -eq "$status" ] || problem="$problem exit status $got, not $status;"
    [ "$(head -n 1 "$work/out")" = "$out" ] || problem="$problem stdout starts \"$(head -n 1 "$work/out")\";"
    [ "$(wc -l <"$work/err")" -eq "$errLines" ] || problem="$problem $(wc -l <"$work/err") lines on stderr, not $errLines;"
    [ "$(head -n 1 "$work/err")" = "$err" ] || problem="$problem stderr starts \"$(head -n 1 "$work/err")\";"
    if [ -n "$problem" ]; then
        echo "$name:$problem" >&2
        cat "$work/err" >&2
        failed=1
    fi
}

usage="Usage: korvel-patcher [OPTION]... [FIRMWARE] [PATCH]"
check help 0 "$usage" 0 "" "$program" --help
check "help after a file" 0 "$usage" 0 "" "$program" fw.smg --help
check version 0 "korvel-patcher $version" 0 "" "$program" --version
check "unknown option" 64 "" 2 "korvel-patcher: unknown option '--bogus'" "$program" --bogus fw.smg
check "no display" 1 "" 1 "korvel-patcher: no display to open the window on (DISPLAY is not set)" \
    "$program" fw.smg patch.kv
check "a display that is not there" 1 "" 1 "korvel-patcher: cannot open the window: could not connect to display :$free" \
    QT_QPA_PLATFORM=xcb DISPLAY=:$free "$program"
# Help that cannot be written is a failure, as for any tool.
if "$program" --help >/dev/full 2>/dev/null; then
    echo "--help into a full disk: exit status 0" >&2
    failed=1
fi
[ $failed -eq 0 ] && echo "passed"
exit $failed
