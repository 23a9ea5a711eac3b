#!/bin/sh
# Starts the real program on a virtual X display with a patch and a firmware file named on its
# command line, the patch first, and waits for the information window that a patch taken with
# its firmware file opens; then ends the program.
# Usage: start-files-under-xvfb.sh PROGRAM
set -eu

program=$(realpath "$1")
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

exec "$(dirname "$0")/../../scripts/on-virtual-display.sh" 1280x800 sh -eu -c '
    program=$1
    work=$(mktemp -d)
    pid=""
    # Keeps the status the script exits with: the program may be gone already.
    trap "[ -z \"\$pid\" ] || kill \$pid 2>/dev/null || true; rm -rf \"\$work\"" EXIT
    printf "\000\001\002\003" >"$work/fw.smg"
    printf "Firmware=CG\r\nAuthor=\310\342\340\355\r\n[Patch_Code]\r\n2:AABB\r\n" >"$work/patch.kv"

    # Named relative to the folder they are in, as a file manager or a shell may name them.
    (cd "$work" && QT_QPA_PLATFORM=xcb exec "$program" patch.kv fw.smg) >"$work/log" 2>&1 &
    pid=$!
    tries=0
    until xdotool search --onlyvisible --name "^Патч Info\$" >/dev/null 2>&1; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the program ended before the information window appeared:" >&2
            cat "$work/log" >&2
            # The display went away under the program, which is no fault of it: try another.
            ! grep -q "cannot open the window" "$work/log" || exit 75
            exit 1
        fi
        tries=$((tries + 1))
        if [ $tries -ge 200 ]; then
            echo "no window captioned \"Патч Info\" within 20 s: the files were not taken" >&2
            cat "$work/log" >&2
            exit 1
        fi
        sleep 0.1
    done
    echo "passed: \"$program patch.kv fw.smg\" opened the patch'"'"'s information window"
' sh "$program"
