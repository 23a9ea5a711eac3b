#!/bin/sh
# Installs the package for real (dpkg -i), runs kvpatch and finds its manual page from the
# installed files, purges the package and checks that nothing of it is left, also when a
# step fails. Usage: check-install.sh DEB VERSION. Needs root; skips (77) rather than touch
# a korvel-patcher, or files of its names, that are already on the machine.
set -eu

deb=$(realpath "$1")
version=$2
package=$(dpkg-deb --field "$deb" Package)
page=/usr/share/man/man1/kvpatch.1.gz

skip() {
    echo "skipped: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"

# Several build trees on one machine would otherwise install and remove under each other.
lock_dir=/run/lock
[ -d "$lock_dir" ] || lock_dir=/tmp
exec 9>"$lock_dir/$package-install-test.lock"
flock -w 480 9 || { echo "no turn to install within 8 minutes" >&2; exit 1; }

state=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = not-installed ] ||
    skip "$package is on this machine ($state); remove it (dpkg --purge $package) to run this test"

listing=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|')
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

purge() {
    dpkg --purge "$package" >/dev/null
}
trap 'purge 2>/dev/null || true' EXIT
trap 'exit 1' HUP INT TERM

# A minimised system may exclude manual pages from every install; this one must be there.
dpkg --path-include="$page" -i "$deb"

out=$(timeout 30 /usr/bin/kvpatch --version)
[ "$out" = "kvpatch $version" ] || { echo "/usr/bin/kvpatch --version printed: $out" >&2; exit 1; }

man -aw kvpatch | grep -qx "$page" || { echo "man -w kvpatch does not find $page" >&2; exit 1; }
rendered=$(MANWIDTH=80 timeout 30 man -l "$page")
for heading in NAME SYNOPSIS DESCRIPTION COMMANDS "EXIT STATUS" FILES EXAMPLES; do
    printf '%s\n' "$rendered" | grep -qx "$heading" || { echo "man kvpatch has no $heading" >&2; exit 1; }
done
echo "installed: kvpatch --version says \"$out\"; man -w kvpatch finds $page"

purge
left=""
for entry in $files $new_dirs; do
    if [ -e "$entry" ] || [ -L "$entry" ]; then
        left="$left $entry"
    fi
done
ls /var/lib/dpkg/info/"$package".* >/dev/null 2>&1 && left="$left /var/lib/dpkg/info/$package.*"
state=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = not-installed ] || left="$left (dpkg state: $state)"
if [ -n "$left" ]; then
    echo "left behind after dpkg --purge:$left" >&2
    exit 1
fi
echo "purged: nothing of $package is left"
