#!/bin/sh
# Drives the real korvel-patcher.exe under Wine on a virtual X display as a user would: finds
# its window by caption, checks the client sizes, chooses the target and the patch by typing
# their full names into the system's file dialogs, applies, answers each message box, rolls
# back, and compares both files byte for byte after each operation; an operation on a missing
# target shows the error box. Last, files and --version on its command line.
# Usage: program-under-wine.sh PROGRAM WINDOW-PROBE, with WINEPREFIX and the other Wine
# settings in the environment and the Wine loader in KORVEL_WINE (default wine).
set -eu

program=$(realpath "$1")
probe=$(realpath "$2")
[ -f "$program" ] && [ -f "$probe" ] || { echo "usage: $0 PROGRAM WINDOW-PROBE" >&2; exit 64; }

# A display of its own, so this can run beside other tests and other jobs.
exec "$(dirname "$0")/../../scripts/on-virtual-display.sh" 1280x800 sh -eu -c '
program=$1 probe=$2 wine=${KORVEL_WINE:-wine}
work=$(mktemp -d)
pid=""
trap "[ -n \"\$pid\" ] && kill \$pid 2>/dev/null; wineserver -k 2>/dev/null; rm -rf \"\$work\"" EXIT

fail() {
    printf "FAILED: %s\n" "$*" >&2
    [ -f "$work/program.log" ] && cat "$work/program.log" >&2
    exit 1
}

# Waits up to 20 s for a command to succeed.
await() {
    what=$1
    shift
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ $tries -lt 200 ] || fail "$what within 20 s"
        [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for $what"
        sleep 0.1
    done
}

visible() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
hidden() { ! visible "$1"; }
# What Windows knows of a window or of the open message box (see WindowProbe.cpp).
probe() { "$wine" "$probe" "$@" 2>/dev/null | tr -d "\r"; }
buttons() { probe window "Korvel Patcher" | sed -n "s/^button \([a-z]*\) .*/\1/p" | tr "\n" " " | sed "s/ \$//"; }
buttons_are() { [ "$(buttons)" = "$1" ]; }
box_shown() { probe box >"$work/box" && grep -q "^ok " "$work/box"; }
box_gone() { ! probe box | grep -qxF "$1"; }
# Clicks a button of the main window by its caption.
click() {
    set -- $(probe window "Korvel Patcher" | sed -n "s/^button [a-z]* \([0-9]*\) \([0-9]*\) $1\$/\1 \2/p")
    [ $# -eq 2 ] || fail "no button \"$1\""
    xdotool mousemove "$1" "$2" click 1
}
# The file dialog the click opened: the full name typed, then Enter.
choose() {
    click "$1"
    await "the file dialog" visible Open
    xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "^Open\$" | head -n 1)"
    xdotool type --delay 5 "Z:$(printf %s "$2" | tr / \\\\)"
    xdotool key Return
    await "the file dialog to close" hidden Open
}
# Checks the open message box and presses its OK button.
answer() {
    text=$1
    await "the message box \"$1\"" box_shown
    grep -qxF "text $1" "$work/box" || fail "message box: expected \"$1\", got: $(cat "$work/box")"
    grep -qx "icon $2" "$work/box" || fail "message box \"$1\": icon should be $2"
    grep -qx "buttons 1" "$work/box" || fail "message box \"$1\": not one button"
    set -- $(sed -n "s/^offcentre //p" "$work/box")
    [ "${1#-}" -le 2 ] && [ "${2#-}" -le 2 ] || fail "message box not centred on the screen: $*"
    set -- $(sed -n "s/^ok //p" "$work/box")
    xdotool mousemove "$1" "$2" click 1
    # The next box may follow at once: this one is gone when its handle is.
    await "the message box \"$text\" to close" box_gone "$(grep "^handle " "$work/box")"
}
same() { cmp "$1" "$2" || fail "$1 differs from $2"; }

# A 16-byte target, and a patch whose header is Windows-1251 as real ones are.
printf "\000\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017" >"$work/target.smg"
cp "$work/target.smg" "$work/target.orig"
printf "\000\001\252\273\004\005\006\007\010\011\314\013\014\015\016\017" >"$work/target.patched"
printf "Firmware=CG-7\r\nAuthor=\310\342\340\355\r\nVersion=1.2\r\nDescription=\310\361\357\360\340\342\353\377\345\362 \354\345\355\376\r\n[Patch_Code]\r\n00000002:AABB\r\n0000000A:CC\r\n" >"$work/patch.kv"
cp "$work/patch.kv" "$work/patch.applied"
printf "\r\n[Patch_Undo]\r\n00000002:0203\r\n0000000A:0A\r\n" >>"$work/patch.applied"

"$wine" "$program" >"$work/program.log" 2>&1 &
pid=$!
await "a window captioned \"Korvel Patcher\"" visible "Korvel Patcher"
probe window "Korvel Patcher" | grep -qx "client 97 166" || fail "main window: client area not 97 x 166"
buttons_are "on off off off" || fail "at start: $(buttons)"

choose "Открыть CG" "$work/target.smg"
await "Выбрать патч to be enabled" buttons_are "on on off off"
choose "Выбрать патч" "$work/patch.kv"
await "the information window" visible "Патч Info"
probe window "Патч Info" >"$work/info"
grep -qx "client 328 141" "$work/info" || fail "information window: client area not 328 x 141"
grep -qx "edit Исправляет меню" "$work/info" || fail "information window: description $(grep ^edit "$work/info")"
buttons_are "on on on off" || fail "after choosing the patch: $(buttons)"

click "Применить"
answer "Нет данных для отката. Добавляю." no
answer "Операция завершена успешно!" no
await "roll back to be offered" buttons_are "on on off on"
same "$work/target.smg" "$work/target.patched"
same "$work/patch.kv" "$work/patch.applied"

click "Откатить"
answer "Операция завершена успешно!" no
await "apply to be offered" buttons_are "on on on off"
same "$work/target.smg" "$work/target.orig"
same "$work/patch.kv" "$work/patch.applied"

# An operation stopped by an error: the error box, and the buttons as they were.
choose "Открыть CG" "$work/absent.smg"
click "Применить"
await "the error box" box_shown
grep -q "^text Cannot open file .*absent\.smg.*\.\$" "$work/box" || fail "error box: $(cat "$work/box")"
answer "$(sed -n "s/^text //p" "$work/box")" yes
buttons_are "on on on off" || fail "after the error: $(buttons)"

# Started again with the patch and the target on its command line, the patch first and both
# named relative to the working folder: taken as a drop of them.
wineserver -k
pid=""
(cd "$work" && exec "$wine" "$program" patch.kv target.smg) >"$work/program.log" 2>&1 &
pid=$!
await "the information window of the patch named on the command line" visible "Патч Info"
probe window "Патч Info" | grep -qx "edit Исправляет меню" || fail "information window after the start: $(probe window "Патч Info")"
await "apply to be offered" buttons_are "on on on off"
wineserver -k
pid=""

# --version in a box, as the program has no console; it ends when the box is closed.
"$wine" "$program" --version >"$work/program.log" 2>&1 &
pid=$!
await "the version box" box_shown
grep -qx "text korvel-patcher [0-9][0-9.]*" "$work/box" || fail "version box: $(cat "$work/box")"
answer "$(sed -n "s/^text //p" "$work/box")" no
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "korvel-patcher.exe --version ended with status $status"
echo "passed"
' sh "$program" "$probe"
