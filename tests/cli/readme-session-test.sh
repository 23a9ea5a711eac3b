#!/bin/sh
# Runs the README's kvpatch sessions as a user pasting them would, in a copy of the repository's
# examples and scripts, and compares what it prints with what the README shows.
#   readme-session-test.sh SOURCE_FOLDER KVPATCH_FOLDER
set -eu
source=$1
export PATH="$2:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$source/examples" "$source/scripts" "$work/"
# The console blocks, one after the other: "$ " lines (a trailing "\" joins the next) are the
# commands, the others what they print. Each block ends by putting the examples back.
awk -v commands="$work/session.sh" -v shown="$work/shown.txt" '
    /^```console/ { inside = 1; next }
    inside && /^```/ { inside = 0; next }
    !inside { next }
    joining { sub(/^ +/, ""); line = line " " $0 }
    !joining && /^\$ / { line = substr($0, 3) }
    !joining && !/^\$ / { print > shown; next }
    { joining = sub(/\\$/, "", line); if (!joining) print line > commands }
' "$source/README.md"
[ -s "$work/session.sh" ] || { echo "no session found in the README" >&2; exit 1; }
# Each command on its own, as pasted: a status's non-zero exit stops nothing.
(cd "$work" && sh "$work/session.sh" > "$work/printed.txt" 2>&1) || true
if ! diff -u "$work/shown.txt" "$work/printed.txt"; then
    echo "The README's kvpatch session prints something else than it shows (above)" >&2
    exit 1
fi
# The session ends by making the examples afresh: they must be what the repository holds.
for file in "$source"/examples/*; do
    cmp "$file" "$work/examples/$(basename "$file")"
done
