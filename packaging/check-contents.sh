#!/bin/sh
# Unpacks the package and checks that it holds what a user's system looks for: both programs,
# the manual page, the icon in every size of ICON_DIR, and desktop and AppStream files that
# agree with each other (appstreamcli validate-tree). Usage: check-contents.sh DEB ICON_DIR
set -eu

deb=$1
icon_dir=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"

expected="
usr/bin/korvel-patcher
usr/bin/kvpatch
usr/share/man/man1/kvpatch.1.gz
usr/share/applications/korvel-patcher.desktop
usr/share/doc/korvel-patcher/README.md
usr/share/doc/korvel-patcher/copyright
usr/share/doc/korvel-patcher/changelog.gz
"
for icon in "$icon_dir"/korvel-patcher-*.png; do
    size=${icon##*-}
    size=${size%.png}
    expected="$expected usr/share/icons/hicolor/${size}x${size}/apps/korvel-patcher.png"
done

missing=""
for file in $expected; do
    [ -f "$tree/$file" ] || missing="$missing $file"
done
if [ -n "$missing" ]; then
    echo "missing from $deb:$missing" >&2
    exit 1
fi
ls "$tree"/usr/share/metainfo/*.metainfo.xml >/dev/null

# Validates every metainfo file against the desktop file and icons beside it.
appstreamcli validate-tree --no-net "$tree"
