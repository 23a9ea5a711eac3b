#!/bin/sh
# Holds the Windows zip's files to what the static link put into the programs: from each
# program's link map, every file that gave it code (archive members pulled in, objects loaded)
# is traced to the Debian package that installed it, and each package to the notice the zip
# must carry for it. The zip must hold exactly the programs, README.txt, LICENSE.txt (our own
# code, built in BUILD) and those notices: a library linked in without its notice fails, and
# so does a notice for nothing that is linked.
# Usage: check-notices.sh ZIP BUILD MAP...
set -eu

zip=$1 build=$(realpath "$2")
shift 2
fail() {
    printf "FAILED: %s\n" "$*" >&2
    exit 1
}

# What a file of the toolchain needs: winpthreads is the thread library of mingw-w64 (libpthread.a
# is its other name), the rest of mingw-w64-x86-64-dev its runtime and import libraries; GCC's
# packages give libgcc, libstdc++ and the start and end objects, under the runtime exception.
notice_of() {
    case "$(basename "$1")" in
    libwinpthread.a | libpthread.a) [ "$2" = mingw-w64-x86-64-dev ] && echo notices/winpthreads.txt && return ;;
    esac
    case "$2" in
    mingw-w64-x86-64-dev) echo notices/mingw-w64-runtime.txt ;;
    gcc-mingw-w64-x86-64-posix | g++-mingw-w64-x86-64-posix | gcc-mingw-w64-x86-64-posix-runtime)
        echo notices/gcc-runtime-exception.txt ;;
    *) return 1 ;;
    esac
}

expected="README.txt korvel-patcher.exe kvpatch.exe"
for map in "$@"; do
    [ -s "$map" ] || fail "no link map $map"
    inputs=$(awk '
        /^Archive member included/ { members = 1; next }
        /^Discarded input sections/ { members = 0 }
        members && /^[^ ]/ { sub(/\(.*$/, ""); print }
        /^LOAD .*\.o$/ { print $2 }' "$map" | sort -u)
    [ -n "$inputs" ] || fail "$map names no linked file"
    for input in $inputs; do
        # CMake names the build's own libraries and objects relative to the folder it links in;
        # the toolchain's files have whole names.
        case $input in
        /*) file=$(realpath "$input") ;;
        *) file="$build/$input" ;;
        esac
        case $file in
        "$build"/*) expected="$expected LICENSE.txt"; continue ;;
        esac
        package=$(dpkg -S "$file" 2>/dev/null | head -n 1 | cut -d: -f1) || true
        notice=$(notice_of "$file" "$package") || fail "$file (package ${package:-none}) is linked in, and no notice is known for it"
        expected="$expected $notice"
    done
done

expected=$(echo $expected | tr ' ' '\n' | sort -u | tr '\n' ' ')
names=$(unzip -Z1 "$zip" | grep -v '/$' | sort | tr '\n' ' ')
[ "$names" = "$expected" ] || fail "the zip holds: $names; what the programs link asks for: $expected"

# Each notice is the text in the source, as a Windows text file.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" 'notices/*' -d "$work"
source=$(dirname "$0")/../../packaging
cr=$(printf '\r')
for notice in "$work"/notices/*; do
    sed "s/\$/$cr/" "$source/notices/$(basename "$notice")" | cmp -s - "$notice" || fail "$(basename "$notice") is not the text of packaging/notices"
done
echo "the zip carries the notices of everything linked in: $expected"
