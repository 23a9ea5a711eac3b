#!/bin/sh
# kvpatch.exe speaks Russian to a user whose Windows interface language is Russian, and English
# otherwise: its own texts, the engine's errors among them, and the same exit codes. Wine takes
# the interface language from the Unix locale, which it can read only where the locale exists,
# so a Russian one is compiled into a folder of the test's own (localedef, LOCPATH).
# Usage: language-under-wine.sh KVPATCH, with WINEPREFIX and the other Wine settings in the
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

mkdir "$work/locales"
localedef -i ru_RU -f UTF-8 "$work/locales/ru_RU.UTF-8" ||
    fail "localedef cannot make the ru_RU.UTF-8 locale (the Debian package locales has its sources)"

# A 16-byte target and a patch of one line.
head -c 16 /dev/zero >"$work/fw.smg"
printf 'Firmware=CG-7\r\n[Patch_Code]\r\n0002:AABB\r\n' >"$work/fix.kv"

# Runs kvpatch with LANG and the arguments; keeps standard output, standard error and the exit code.
run() {
    lang=$1
    shift
    status=0
    (cd "$work" && LOCPATH="$work/locales" LANG=$lang LC_ALL= LC_MESSAGES= LANGUAGE= \
        "$wine" "$kvpatch" "$@" >"$work/out" 2>"$work/err") || status=$?
    tr -d '\r' <"$work/err" >"$work/err.txt"
}
expect() {
    # expect FILE TEXT WHAT: FILE holds TEXT as a whole line or part of one.
    grep -qF -- "$2" "$work/$1" || fail "$3: no \"$2\" in $1: $(cat "$work/$1")"
}

for lang in ru_RU.UTF-8 en_US.UTF-8 C; do
    # An engine error: the target and the patch are one file.
    run "$lang" status fix.kv fix.kv
    [ "$status" -eq 2 ] || fail "$lang: status of one file twice exited with $status, not 2"
    case $lang in
    ru_*) expect err.txt "kvpatch: fix.kv: Целевой файл «" "$lang: the engine's error" ;;
    *) expect err.txt 'kvpatch: fix.kv: The target file "' "$lang: the engine's error" ;;
    esac

    # A usage mistake: the problem and the usage line.
    run "$lang" apply --verbose fw.smg fix.kv
    [ "$status" -eq 64 ] || fail "$lang: a usage mistake exited with $status, not 64"
    case $lang in
    ru_*) expect err.txt "kvpatch: неизвестный параметр «--verbose» для apply" "$lang: usage" &&
        expect err.txt "вызов: kvpatch apply" "$lang: usage" ;;
    *) expect err.txt "kvpatch: unknown option '--verbose' for apply" "$lang: usage" &&
        expect err.txt "usage: kvpatch apply" "$lang: usage" ;;
    esac

    # The help; the design's messages in it as they are.
    run "$lang" --help
    [ "$status" -eq 0 ] || fail "$lang: --help exited with $status"
    case $lang in
    ru_*) expect out "Вызов: kvpatch info PATCH" "$lang: --help" &&
        expect out "  1   операция закончилась сообщением «Возникли ошибки!»; причина — в stderr" "$lang: --help" ;;
    *) expect out "Usage: kvpatch info PATCH" "$lang: --help" &&
        expect out '  1   the operation ended with "Возникли ошибки!"; why is on stderr' "$lang: --help" ;;
    esac
done
echo "passed: Russian for ru_RU.UTF-8, English for en_US.UTF-8 and C"
