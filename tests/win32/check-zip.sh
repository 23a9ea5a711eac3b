#!/bin/sh
# Reads the Windows zip back as a user gets it: the two programs, README.txt and LICENSE.txt
# beside the notices; both texts CR LF (README.txt UTF-8 with a byte-order mark, so that every Notepad
# shows its Russian); README.txt starts with the window program and names every command that
# kvpatch.exe --help lists, and the patch format; and what Windows reads from each program's
# resources: one icon, the manifest (common controls 6, DPI per monitor, long paths, no
# elevation) and the version block (product, version, copyright; Russian, code page 1251).
# Usage: check-zip.sh ZIP RESOURCE-CHECK LICENSE VERSION, with the Wine settings in the
# environment and the Wine loader in KORVEL_WINE (default wine).
set -eu

zip=$1 check=$2 licence=$3 version=$4 wine=${KORVEL_WINE:-wine}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    printf "FAILED: %s\n" "$*" >&2
    exit 1
}

# The notices beside them are check-notices.sh's.
names=$(unzip -Z1 "$zip" | grep -v '^notices/' | sort | tr '\n' ' ')
[ "$names" = "LICENSE.txt README.txt korvel-patcher.exe kvpatch.exe " ] || fail "the zip holds: $names"
unzip -q "$zip" -d "$work"
readme=$work/README.txt

cr=$(printf '\r')
# Every line ends in CR LF, the last one too, and no CR stands alone.
crlf() {
    lines=$(wc -l <"$1")
    [ "$lines" -gt 0 ] && [ "$(grep -c "$cr\$" "$1")" -eq "$lines" ] || fail "$1: not every line ends in CR LF"
    [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$1: the last line does not end in CR LF"
    [ "$(tr -cd '\r' <"$1" | wc -c)" -eq "$lines" ] || fail "$1: a CR without LF"
}
crlf "$readme"
crlf "$work/LICENSE.txt"
[ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "README.txt: no UTF-8 byte-order mark"
iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null || fail "README.txt: not UTF-8"
sed "s/\$/$cr/" "$licence" | cmp -s - "$work/LICENSE.txt" || fail "LICENSE.txt is not the licence"

# The window program first, then kvpatch with each command its help names, then the format.
line_of() { grep -n -m 1 -F -- "$1" "$readme" | cut -d: -f1; }
window=$(line_of "korvel-patcher.exe")
[ -n "$window" ] && [ "$window" -lt "$(line_of "kvpatch info")" ] || fail "README.txt does not start with the window program"
commands=$("$wine" "$work/kvpatch.exe" --help 2>/dev/null | tr -d "$cr" |
    sed -En 's/^ *(([Uu]sage|or): +)?kvpatch ([a-z]+).*/\3/p' | sort -u)
[ -n "$commands" ] || fail "kvpatch.exe --help names no command"
for command in $commands; do
    grep -q "kvpatch $command " "$readme" || fail "README.txt leaves out kvpatch $command"
done
for marker in "[Patch_Code]" "[Patch_Undo]"; do
    grep -qF "$marker" "$readme" || fail "README.txt does not show the patch format ($marker)"
done

for program in korvel-patcher kvpatch; do
    "$wine" "$check" "$work/$program.exe" 2>/dev/null | tr -d "$cr" >"$work/$program.facts" ||
        fail "$program.exe: its resources cannot be read"
    facts=$work/$program.facts
    has() { grep -qxF -- "$1" "$facts" || fail "$program.exe: no \"$1\" in: $(cat "$facts")"; }
    has "0419 version"
    has "0419 manifest"
    has "0419 icon"
    [ "$(grep -c " version\$" "$facts")" -eq 1 ] || fail "$program.exe: more than one version block"
    has "translation 0419 04e3"
    has "ProductName Korvel Patcher"
    has "ProductVersion $version"
    has "FileVersion $version"
    has "OriginalFilename $program.exe"
    grep -q "^LegalCopyright Copyright (c) [0-9]" "$facts" || fail "$program.exe: no copyright line"
    manifest=$(sed -n 's/^manifest //p' "$facts")
    for wanted in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' '>PerMonitorV2' \
        '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' \
        'level="asInvoker"'; do
        case $manifest in
        *"$wanted"*) ;;
        *) fail "$program.exe: the manifest lacks $wanted" ;;
        esac
    done
done
echo "passed"
