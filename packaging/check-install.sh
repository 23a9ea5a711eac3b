#!/bin/sh
# Installs the packages for real (dpkg -i), uses them as a user would from the installed files
# (both programs, their manual pages, kvpatch's completion, a patch and a firmware file opening
# in the window program, the window program taking files from its command line on a virtual
# display), purges them and checks that nothing of them is left, also when a step fails.
# Usage: check-install.sh VERSION START-FILES-TEST DEB... START-FILES-TEST is
# tests/gui/start-files-under-xvfb.sh. Needs root; skips (77) rather than touch a package of
# these names, or files of theirs, already on the machine.
set -eu

version=$1
start_files_test=$(realpath "$2")
shift 2
debs=""
packages=""
for deb in "$@"; do
    debs="$debs $(realpath "$deb")"
    packages="$packages $(dpkg-deb --field "$deb" Package)"
done

skip() {
    echo "skipped: $*"
    exit 77
}
fail() {
    echo "$*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"

# Several build trees on one machine would otherwise install and remove under each other.
lock_dir=/run/lock
[ -d "$lock_dir" ] || lock_dir=/tmp
exec 9>"$lock_dir/korvel-patcher-install-test.lock"
flock -w 480 9 || fail "no turn to install within 8 minutes"

for package in $packages; do
    state=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ -z "$state" ] || [ "$state" = not-installed ] ||
        skip "$package is on this machine ($state); remove it (dpkg --purge $package) to run this test"
done

listing=$(for deb in $debs; do dpkg-deb --fsys-tarfile "$deb" | tar -t; done | sed 's|^\./|/|' | sort -u)
files=$(printf '%s\n' "$listing" | grep -v '/$')
new_dirs=""
for dir in $(printf '%s\n' "$listing" | grep '/$' | sed 's|/$||'); do
    [ -d "$dir" ] || new_dirs="$new_dirs $dir"
done
for file in $files; do
    if [ -e "$file" ] || [ -L "$file" ]; then
        skip "$file is already on this machine and would be overwritten"
    fi
done

work=$(mktemp -d)
purge() {
    # shellcheck disable=SC2086
    dpkg --purge $packages >/dev/null
}
trap 'purge 2>/dev/null || true; rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

# A minimised system may exclude manual pages from every install; these must be there.
pages="/usr/share/man/man1/kvpatch.1.gz /usr/share/man/man1/korvel-patcher.1.gz"
# shellcheck disable=SC2086
dpkg $(printf -- '--path-include=%s ' $pages) -i $debs

for program in kvpatch korvel-patcher; do
    # kvpatch's first line is in the GNU form, naming the package too.
    out=$(timeout 30 "/usr/bin/$program" --version | head -n 1)
    expected="$program $version"
    [ "$program" = kvpatch ] && expected="kvpatch (Korvel Patcher) $version"
    [ "$out" = "$expected" ] || fail "/usr/bin/$program --version printed: $out"
    page=/usr/share/man/man1/$program.1.gz
    man -aw "$program" | grep -qx "$page" || fail "man -w $program does not find $page"
    rendered=$(MANWIDTH=80 timeout 30 man -l "$page")
    for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES; do
        printf '%s\n' "$rendered" | grep -qx "$heading" || fail "man $program has no $heading"
    done
    echo "installed: $program --version says \"$out\"; man -w $program finds $page"
done

# bash-completion loads kvpatch's completion from where the package put it.
loaded=$(bash -c '. /usr/share/bash-completion/bash_completion; _completion_loader kvpatch; complete -p kvpatch' 2>&1 || true)
[ "$loaded" = "complete -F _kvpatch kvpatch" ] || fail "bash does not load the completion of kvpatch: $loaded"

# The package's triggers have updated the MIME database and the desktop files' list of types.
mkdir "$work/home" "$work/config"
as_user() { XDG_DATA_HOME="$work/home" XDG_CONFIG_HOME="$work/config" "$@"; }
printf 'Firmware=CG 2.14\r\n[Patch_Code]\r\n0001A0:DEADBEEF\r\n' >"$work/nodelay.kv"
type=$(as_user gio info -a standard::content-type "$work/nodelay.kv" | sed -n 's/^ *standard::content-type: //p')
[ "$type" = text/x-korvel-patch ] || fail "an installed system sees nodelay.kv as \"$type\""
as_user gio mime text/x-korvel-patch | head -n 1 | grep -q ': korvel-patcher\.desktop$' ||
    fail "a .kv file does not open in korvel-patcher: $(as_user gio mime text/x-korvel-patch | head -n 1)"
echo "installed: nodelay.kv is $type and opens in korvel-patcher.desktop"

"$start_files_test" /usr/bin/korvel-patcher

purge
left=""
for entry in $files $new_dirs; do
    if [ -e "$entry" ] || [ -L "$entry" ]; then
        left="$left $entry"
    fi
done
for package in $packages; do
    ls /var/lib/dpkg/info/"$package".* >/dev/null 2>&1 && left="$left /var/lib/dpkg/info/$package.*"
    state=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ -z "$state" ] || [ "$state" = not-installed ] || left="$left ($package: dpkg state $state)"
done
type=$(as_user gio info -a standard::content-type "$work/nodelay.kv" | sed -n 's/^ *standard::content-type: //p')
[ "$type" != text/x-korvel-patch ] || left="$left (the MIME type text/x-korvel-patch)"
[ -z "$left" ] || fail "left behind after dpkg --purge:$left"
echo "purged: nothing of$packages is left"
