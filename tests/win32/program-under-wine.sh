#!/bin/sh
# Drives the real korvel-patcher.exe under Wine on a virtual X display as a user would: finds
# its window by caption, checks the client sizes, chooses the target and the patch by typing
# their full names into the system's file dialogs, applies, answers each message box, rolls
# back, and compares both files byte for byte after each operation. Then: a change of the
# target behind the window's back shows when the window comes back to the front, and only
# when the target's time says so; an operation on a missing target shows the error box; the
# window answers within 100 ms while a patch of a million lines loads and is checked; a
# close asked for while an application runs waits for its end. Last, files and --version on
# its command line.
# Usage: program-under-wine.sh PROGRAM WINDOW-PROBE, with WINEPREFIX and the other Wine
# settings in the environment and the Wine loader in KORVEL_WINE (default wine); the windows'
# client sizes as designed in KORVEL_MAIN_CLIENT and KORVEL_INFO_CLIENT (WIDTHxHEIGHT).
set -eu
: "${KORVEL_MAIN_CLIENT:?designed size WIDTHxHEIGHT}" "${KORVEL_INFO_CLIENT:?designed size WIDTHxHEIGHT}"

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
label() { probe window "Korvel Patcher" | sed -n "s/^label //p" | head -n 1; }
label_is() { [ "$(label)" = "$1" ]; }
# The state read, no work under way.
label_settled() { case "$(label)" in *…) return 1 ;; esac; }
main_active() { probe window "Korvel Patcher" | grep -qx "active yes"; }
# The button of the main window with the keyboard focus.
focus_is() { probe window "Korvel Patcher" | grep -qxF "focus $1"; }
# Enter on the main window, brought to the front first.
press_enter() {
    probe activate "Korvel Patcher"
    await "the main window in front" main_active
    xdotool key Return
}
# The main window leaves the front and comes back, as after a visit to another window.
come_back() {
    probe activate "Патч Info"
    probe activate "Korvel Patcher"
    await "the main window in front" main_active
}
# Writes bytes (printf escapes) into a file at an offset, as another program would.
poke() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
box_shown() { probe box >"$work/box" && grep -qE "^(ok|yes) " "$work/box"; }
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
# Checks the open message box and presses its OK button; with "last", the program ends with it.
answer() {
    text=$1 last=${3:-}
    await "the message box \"$1\"" box_shown
    grep -qxF "text $1" "$work/box" || fail "message box: expected \"$1\", got: $(cat "$work/box")"
    grep -qx "icon $2" "$work/box" || fail "message box \"$1\": icon should be $2"
    grep -qx "buttons 1" "$work/box" || fail "message box \"$1\": not one button"
    set -- $(sed -n "s/^offcentre //p" "$work/box")
    [ "${1#-}" -le 2 ] && [ "${2#-}" -le 2 ] || fail "message box not centred on the screen: $*"
    set -- $(sed -n "s/^ok //p" "$work/box")
    xdotool mousemove "$1" "$2" click 1
    # The next box may follow at once: this one is gone when its handle is.
    [ "$last" = last ] || await "the message box \"$text\" to close" box_gone "$(grep "^handle " "$work/box")"
}
same() { cmp "$1" "$2" || fail "$1 differs from $2"; }
# Answers the question whether to stop the work under way with the button named yes or no.
stop_question() {
    await "the question whether to stop" box_shown
    grep -qxF "text Остановить работу? Всё, что она успела записать в файл прошивки, будет возвращено на место." \
        "$work/box" || fail "the stop question: $(cat "$work/box")"
    grep -qx "icon yes" "$work/box" && grep -qx "buttons 2" "$work/box" || fail "the stop question: $(cat "$work/box")"
    handle=$(grep "^handle " "$work/box")
    set -- $(sed -n "s/^$1 //p" "$work/box")
    xdotool mousemove "$1" "$2" click 1
    await "the stop question to close" box_gone "$handle"
}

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
probe window "Korvel Patcher" | grep -qx "client ${KORVEL_MAIN_CLIENT%x*} ${KORVEL_MAIN_CLIENT#*x}" ||
    fail "main window: client area not $KORVEL_MAIN_CLIENT"
buttons_are "on off off off" || fail "at start: $(buttons)"

choose "Открыть CG" "$work/target.smg"
await "Выбрать патч to be enabled" buttons_are "on on off off"
# Each step hands the keyboard focus to the button of the next, so Enter takes it.
await "the focus on Выбрать патч" focus_is "Выбрать патч"
choose "Выбрать патч" "$work/patch.kv"
await "the information window" visible "Патч Info"
probe window "Патч Info" >"$work/info"
grep -qx "client ${KORVEL_INFO_CLIENT%x*} ${KORVEL_INFO_CLIENT#*x}" "$work/info" ||
    fail "information window: client area not $KORVEL_INFO_CLIENT"
grep -qx "edit Исправляет меню" "$work/info" || fail "information window: description $(grep ^edit "$work/info")"
buttons_are "on on on off" || fail "after choosing the patch: $(buttons)"

come_back
await "the focus on Применить" focus_is "Применить"
press_enter
await "the first message box" box_shown
# The box comes from inside the application, which waits for it: nothing else can be started.
buttons_are "off off off off" || fail "while applying: $(buttons)"
label_is "применение…" || fail "while applying, the state reads \"$(label)\""
answer "Нет данных для отката. Добавляю." no
answer "Операция завершена успешно!" no
await "roll back to be offered" buttons_are "on on off on"
await "the state" label_is "применён"
same "$work/target.smg" "$work/target.patched"
same "$work/patch.kv" "$work/patch.applied"

# The boxes have no owner to hand the front back to: the user clicks the main window.
probe activate "Korvel Patcher"
await "the main window in front" main_active
await "the focus on Откатить" focus_is "Откатить"
press_enter
answer "Операция завершена успешно!" no
await "apply to be offered" buttons_are "on on on off"
same "$work/target.smg" "$work/target.orig"
same "$work/patch.kv" "$work/patch.applied"
await "the state" label_is "не применён"
probe activate "Korvel Patcher"
await "the main window in front" main_active
await "the focus back on Применить" focus_is "Применить"

# Another program writes the bytes of the first line but keeps the time: nothing tells the
# window, which does not read the target again. With the time moved, it does.
touch -r "$work/target.smg" "$work/stamp"
poke "$work/target.smg" 2 "\252\273"
touch -r "$work/stamp" "$work/target.smg"
come_back
sleep 1
label_is "не применён" || fail "the unchanged target was read again: \"$(label)\""
touch -d "+1 minute" "$work/target.smg"
come_back
await "the changed state" label_is "частично"
# Partly in: either operation can be taken now.
await "both operations to be offered" buttons_are "on on on on"
cp "$work/target.orig" "$work/target.smg"

# An operation stopped by an error: the error box, and the buttons as they were.
choose "Открыть CG" "$work/absent.smg"
click "Применить"
await "the error box" box_shown
grep -q "^text Cannot open file .*absent\.smg.*\.\$" "$work/box" || fail "error box: $(cat "$work/box")"
answer "$(sed -n "s/^text //p" "$work/box")" yes
buttons_are "on on on on" || fail "after the error: $(buttons)"

# A patch of a million lines: while it loads and its state is read, the window answers.
lines() { awk "BEGIN { for (i = 0; i < 1000000; i++) printf \"%08X:$1\\r\\n\", i * 4 }"; }
{ printf "Firmware=big\r\n[Patch_Code]\r\n"; lines AABBCCDD; } >"$work/big.kv"
{ cat "$work/big.kv"; printf "\r\n[Patch_Undo]\r\n"; lines 00000000; } >"$work/big.applied"
head -c 4000000 /dev/zero >"$work/big.smg"
awk "BEGIN { for (i = 0; i < 1000000; i++) printf \"\\252\\273\\314\\335\" }" >"$work/big.patched"
choose "Открыть CG" "$work/big.smg"
await "the state in the large target" label_settled
"$wine" "$probe" answers "Korvel Patcher" "загрузка…" "проверка…" >"$work/answers" 2>/dev/null &
watcher=$!
await "the watcher" grep -q "^watching" "$work/answers"
choose "Выбрать патч" "$work/big.kv"
wait $watcher || fail "while the large patch was read: $(tr -d "\r" <"$work/answers" | tail -n 1)"
tr -d "\r" <"$work/answers" | tail -n 1
await "the state of the large patch" label_is "не применён"

# A close while its application waits for the first box, and Yes to the question whether to
# stop: the application stops before it writes the target, shows no outcome, and the window
# closes; the target is as it was, the patch file as it was or whole with its undo section.
cp "$work/big.smg" "$work/big.orig"
cp "$work/big.kv" "$work/big.fresh"
click "Применить"
await "the first message box" box_shown
probe close "Korvel Patcher"
stop_question yes
await "the stopping state" label_is "остановка…"
answer "Нет данных для отката. Добавляю." no last
await "the main window to close" hidden "Korvel Patcher"
wait "$pid" || fail "the program ended with status $?"
same "$work/big.smg" "$work/big.orig"
cmp -s "$work/big.kv" "$work/big.fresh" || same "$work/big.kv" "$work/big.applied"

# Started again with both files on its command line.
cp "$work/big.fresh" "$work/big.kv"
(cd "$work" && exec "$wine" "$program" big.smg big.kv) >"$work/program.log" 2>&1 &
pid=$!
await "the state of the large patch again" label_is "не применён"

# A close while its application waits for the first box, and No to the question: the window
# says so, the application goes on to its end, then the window closes.
click "Применить"
await "the first message box" box_shown
probe close "Korvel Patcher"
stop_question no
await "the closing state" label_is "закрытие…"
answer "Нет данных для отката. Добавляю." no
answer "Операция завершена успешно!" no last
await "the main window to close" hidden "Korvel Patcher"
wait "$pid" || fail "the program ended with status $?"
same "$work/big.smg" "$work/big.patched"
same "$work/big.kv" "$work/big.applied"
pid=""

# Started again with the patch and the target on its command line, the patch first and both
# named relative to the working folder: taken as a drop of them.
wineserver -k
pid=""
(cd "$work" && exec "$wine" "$program" patch.kv target.smg) >"$work/program.log" 2>&1 &
pid=$!
await "the information window of the patch named on the command line" visible "Патч Info"
probe window "Патч Info" | grep -qx "edit Исправляет меню" || fail "information window after the start: $(probe window "Патч Info")"
await "apply to be offered" buttons_are "on on on off"

# A second copy, started the same way: both its windows below those of the first copy and the
# height of a caption right of them, so that the buttons of the first copy stay in sight.
(cd "$work" && exec "$wine" "$program" patch.kv target.smg) >"$work/second.log" 2>&1 &
second=$!
two() { [ "$(probe frames "$1" | grep -c "^frame ")" -eq 2 ]; }
await "the main window of the second copy" two "Korvel Patcher"
await "the information window of the second copy" two "Патч Info"
moved=""
for caption in "Korvel Patcher" "Патч Info"; do
    set -- $(probe frames "$caption" | sort -n -k 3 | awk "{ print \$2, \$3, \$5 - \$3 }" | tr "\n" " ")
    dx=$(($4 - $1)) dy=$(($5 - $2))
    [ "$dx" -gt 10 ] && [ "$dy" -gt "$3" ] || fail "$caption: the second copy at $4,$5, the first at $1,$2 ($3 high)"
    [ -z "$moved" ] || [ "$moved" = "$dx,$dy" ] || fail "$caption: moved by $dx,$dy, the main window by $moved"
    moved="$dx,$dy"
done
wineserver -k
wait "$second" 2>/dev/null || true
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
