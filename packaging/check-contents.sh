#!/bin/sh
# Unpacks the two packages and checks that each holds what a user's system looks for, and
# nothing of the other; the users' documents alone, each link in them leading somewhere: kvpatch its program, manual page, completion and Russian catalog, with no Qt;
# korvel-patcher its program, manual page, Russian catalog, the icon in every size of ICON_DIR, the file types,
# and desktop and AppStream files that agree with each other (appstreamcli validate-tree).
# The file types are read as a desktop reads them: a patch and a firmware file resolve to
# their types, and those to the window program.
# Usage: check-contents.sh ICON_DIR DEB...
set -eu

icon_dir=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "$*" >&2
    exit 1
}

for deb in "$@"; do
    package=$(dpkg-deb --field "$deb" Package)
    tree="$work/$package"
    dpkg-deb -x "$deb" "$tree"
    dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' >"$work/$package.files"
    # The users' documents and nothing else: the developers' stay in the source.
    docs="README.md copyright changelog.gz docs/kvpatch.md docs/patch-format.md docs/window-program.md
          docs/robustness.md docs/screenshot.png"
    got=$(cd "$tree/usr/share/doc/$package" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
    [ "$got" = "$(echo $docs | tr ' ' '\n' | sort | tr '\n' ' ')" ] ||
        fail "$deb: the documents are $got"
    case $package in
    kvpatch)
        expected="usr/bin/kvpatch usr/share/man/man1/kvpatch.1.gz usr/share/bash-completion/completions/kvpatch
                  usr/share/locale/ru/LC_MESSAGES/kvpatch.mo"
        ;;
    korvel-patcher)
        expected="usr/bin/korvel-patcher usr/share/man/man1/korvel-patcher.1.gz
                  usr/share/applications/korvel-patcher.desktop usr/share/mime/packages/korvel-patcher.xml
                  usr/share/locale/ru/LC_MESSAGES/korvel-patcher.mo"
        for icon in "$icon_dir"/korvel-patcher-*.png; do
            size=${icon##*-}
            size=${size%.png}
            expected="$expected usr/share/icons/hicolor/${size}x${size}/apps/korvel-patcher.png"
        done
        ;;
    *) fail "$deb: unexpected package $package" ;;
    esac
    missing=""
    for file in $expected; do
        [ -f "$tree/$file" ] || missing="$missing $file"
    done
    [ -z "$missing" ] || fail "missing from $deb:$missing"
done

# Every link of an installed document leads to a file of the same package (a picture too), and
# every document a manual page names is there.
for deb in "$@"; do
    package=$(dpkg-deb --field "$deb" Package)
    tree="$work/$package"
    for document in $(find "$tree/usr/share/doc" -name '*.md'); do
        folder=$(dirname "$document")
        for target in $(grep -o '](\([^)#]*\)' "$document" | sed 's/^](//' | grep -v '^[a-z]*:' | sort -u); do
            [ -e "$folder/$target" ] || fail "$deb: ${document#"$tree"/} links $target, which the package does not hold"
        done
    done
    for page in "$tree"/usr/share/man/man1/*.1.gz; do
        for named in $(zcat "$page" | sed 's/\\-/-/g' | grep -o '/usr/share/doc/[^ \\]*' | sort -u); do
            [ -e "$tree$named" ] || fail "$deb: $(basename "$page") names $named, which the package does not hold"
        done
    done
    # The copyright file names the licence of each file with one of its own, such as the metainfo.
    for metainfo in "$tree"/usr/share/metainfo/*.xml; do
        [ -f "$metainfo" ] || continue
        licence=$(sed -n 's|.*<metadata_license>\(.*\)</metadata_license>.*|\1|p' "$metainfo")
        grep -qx "License: $licence" "$tree/usr/share/doc/$package/copyright" ||
            fail "$deb: copyright does not give the metainfo's licence $licence"
    done
done

[ -d "$work/kvpatch" ] && [ -d "$work/korvel-patcher" ] || fail "both packages are needed: kvpatch and korvel-patcher"
both=$(sort "$work/kvpatch.files" "$work/korvel-patcher.files" | uniq -d)
[ -z "$both" ] || fail "in both packages: $both"

# The command-line tool needs no Qt, nor anything else of the window program.
for deb in "$@"; do
    [ "$(dpkg-deb --field "$deb" Package)" = kvpatch ] || continue
    ! dpkg-deb --field "$deb" Depends | grep -qi 'qt' || fail "kvpatch depends on Qt: $(dpkg-deb --field "$deb" Depends)"
    ! readelf -d "$work/kvpatch/usr/bin/kvpatch" | grep NEEDED | grep -qi qt || fail "kvpatch links Qt"
done
for deb in "$@"; do
    [ "$(dpkg-deb --field "$deb" Package)" = korvel-patcher ] || continue
    dpkg-deb --field "$deb" Recommends | grep -qw qt6-translations-l10n ||
        fail "korvel-patcher does not recommend qt6-translations-l10n"
    ! dpkg-deb --field "$deb" Depends | grep -qw kvpatch || fail "korvel-patcher depends on kvpatch, which it does not run"
done

gui="$work/korvel-patcher"
ls "$gui"/usr/share/metainfo/*.metainfo.xml >/dev/null
# Validates every metainfo file against the desktop file and icons beside it.
appstreamcli validate-tree --no-net "$gui"

# The file types as a desktop sees them once the package's caches are made: the shared MIME
# database and the desktop files' list of types, in an environment of this check's own.
mkdir "$work/home" "$work/config"
in_desktop() {
    # GLib takes a desktop file only when its program is on the PATH.
    PATH="$gui/usr/bin:$PATH" XDG_DATA_HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
        XDG_DATA_DIRS="$gui/usr/share:/usr/share" "$@"
}
in_desktop update-mime-database "$gui/usr/share/mime"
in_desktop update-desktop-database "$gui/usr/share/applications"
printf 'Firmware=CG 2.14\r\nAuthor=\310\342\340\355\r\n[Patch_Code]\r\n0001A0:DEADBEEF\r\n' >"$work/nodelay.kv"
cp "$work/nodelay.kv" "$work/FIX.FPA"
# Without a known extension, the code marker tells a patch.
cp "$work/nodelay.kv" "$work/nodelay-patch"
printf '\000\001\002\003' >"$work/fw.smg"
while read -r file type; do
    got=$(in_desktop gio info -a standard::content-type "$work/$file" | sed -n 's/^ *standard::content-type: //p')
    [ "$got" = "$type" ] || fail "$file is of type \"$got\", not $type"
done <<EOF_TYPES
nodelay.kv text/x-korvel-patch
FIX.FPA text/x-korvel-patch
nodelay-patch text/x-korvel-patch
fw.smg application/x-cg-firmware
EOF_TYPES
for type in text/x-korvel-patch application/x-cg-firmware; do
    in_desktop gio mime "$type" | head -n 1 | grep -q ': korvel-patcher\.desktop$' ||
        fail "$type does not open in korvel-patcher: $(in_desktop gio mime "$type" | head -n 1)"
done
echo "passed: both packages hold their files; patches and firmware files open in korvel-patcher"
