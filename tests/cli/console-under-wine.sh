#!/bin/sh
# kvpatch.exe writing to a real console, not a pipe: Wine's own console on a terminal of its
# own that script(1) makes, so no display is needed. Russian text must read right there (the
# help, the outcome lines, header values, an error that names a file with a Cyrillic name);
# redirected, the output must be the same bytes as with no console at all.
# Usage: console-under-wine.sh KVPATCH, with WINEPREFIX and the other Wine settings in the
# environment and the Wine loader in KORVEL_WINE (default wine).
set -eu

kvpatch=$(realpath "$1")
wine=${KORVEL_WINE:-wine}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    printf 'FAILED: %s\n' "$*" >&2
    exit 1
}

# Runs kvpatch with the arguments (a shell word list, quoted as needed) in the work folder on
# a terminal wide enough for every line, and keeps what the terminal shows, without its
# control sequences and carriage returns.
on_console() {
    (cd "$work" && script -qec "stty cols 300 rows 50; '$wine' '$kvpatch' $1" /dev/null </dev/null) |
        sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r' >"$work/screen"
}
shows() {
    grep -qF -- "$1" "$work/screen" || fail "after kvpatch $2 the console shows no \"$1\": $(cat "$work/screen")"
}

# A 64-byte target and a patch whose header is Windows-1251, as real ones are.
head -c 64 /dev/zero >"$work/fw.smg"
printf 'Firmware=CG-7\r\nAuthor=\310\342\340\355\r\nVersion=1.2\r\nDescription=\310\361\357\360\340\342\353\377\345\362 \354\345\355\376\r\n[Patch_Code]\r\n10:AABB\r\n' >"$work/fix.kv"

on_console "--help"
shows '  1   the operation ended with "Возникли ошибки!"' --help

on_console "info fix.kv"
shows 'Иван' info
shows 'Исправляет меню' info

on_console "apply fw.smg fix.kv"
shows 'Нет данных для отката. Добавляю.' apply
shows 'Операция завершена успешно!' apply

# An error, on standard error.
on_console "apply 'Прошивка.smg' fix.kv"
shows 'Прошивка.smg". File not found' "apply with a missing target"

# Standard output to a file while standard error is the console, and the other way round:
# the file takes the bytes that a run with no console at all writes.
on_console "--help >help.txt"
(cd "$work" && "$wine" "$kvpatch" --help >plain.txt 2>/dev/null </dev/null)
cmp "$work/help.txt" "$work/plain.txt" || fail "the help redirected beside a console differs from the help with none"
grep -qF '"Возникли ошибки!"' "$work/help.txt" || fail "the redirected help is not UTF-8: $(head -c 300 "$work/help.txt")"
if grep -q "$(printf '\r')" "$work/help.txt"; then fail "the redirected help has CR LF line ends"; fi
on_console "apply 'Прошивка.smg' fix.kv 2>error.txt"
grep -qF 'Прошивка.smg". File not found' "$work/error.txt" || fail "the redirected error: $(cat "$work/error.txt")"
echo "passed"
