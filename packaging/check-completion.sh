#!/bin/bash
# kvpatch's bash completion offers its commands and options, and file names by what each
# argument takes. Usage: check-completion.sh COMPLETION-FILE
set -u

completion=$(realpath "$1")
# bash-completion's helpers, which load the file and which it uses.
source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1
[ "$(complete -p kvpatch)" = "complete -F _kvpatch kvpatch" ] || { echo "no completion for kvpatch" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# dumps/ holds no file of either kind: every file in it is offered, as bash offers without a
# completion.
mkdir folder dumps
touch fw.smg OLD.SMG nodelay.kv fix.fpa notes.txt "with space.smg" dumps/cg.bin dumps/fix.txt

# The words offered for the last word of the line, sorted, on one line.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _kvpatch kvpatch "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
}

targets='OLD.SMG dumps folder fw.smg with space.smg'
patches='dumps fix.fpa folder nodelay.kv'
failed=0
while IFS='|' read -r line expected; do
    # shellcheck disable=SC2086
    got=$(eval "offered $line")
    if [ "$got" != "$expected" ]; then
        echo "$line: offered \"$got\", expected \"$expected\"" >&2
        failed=1
    fi
done <<EOF_CASES
kvpatch ''|--help --version apply bind create info rollback status
kvpatch st|status
kvpatch --|--help --version
kvpatch info ''|$patches
kvpatch apply ''|$targets
kvpatch apply fw.smg ''|$patches
kvpatch rollback fw.smg nodelay.kv ''|$patches
kvpatch apply --d|--dry-run
kvpatch rollback --q|--quiet
kvpatch apply -|-- --dry-run --force --help --progress --quiet -o
kvpatch rollback -|-- --dry-run --help --progress --quiet
kvpatch apply -o ''|$targets
kvpatch apply -o n.smg ''|$targets
kvpatch apply -o n.smg fw.smg ''|$patches
kvpatch apply no|nodelay.kv notes.txt
kvpatch apply fw.smg no|nodelay.kv
kvpatch apply dumps/|dumps/cg.bin dumps/fix.txt
kvpatch apply fw.smg dumps/|dumps/cg.bin dumps/fix.txt
kvpatch info dumps/|dumps/cg.bin dumps/fix.txt
kvpatch status dumps/cg.bin dumps/|dumps/cg.bin dumps/fix.txt
kvpatch create -o dumps/|dumps/cg.bin dumps/fix.txt
kvpatch apply w|with space.smg
kvpatch apply x|
kvpatch status fw.smg nodelay.kv fix.fpa ''|$patches
kvpatch info nodelay.kv ''|
kvpatch status -|-- --help --verbose
kvpatch status --verbose ''|$targets
kvpatch status fw.smg --verbose n|nodelay.kv
kvpatch apply -- ''|$targets
kvpatch apply -- --help ''|$patches
kvpatch create ''|$targets
kvpatch create fw.smg --line-bytes 8 ''|$targets
kvpatch create fw.smg OLD.SMG ''|
kvpatch create --f|--firmware --force
kvpatch create -o ''|$patches
kvpatch create --version ''|
kvpatch create --n|--no-undo
kvpatch bind ''|$targets
kvpatch bind fw.smg ''|$patches
kvpatch bind fw.smg nodelay.kv ''|
kvpatch create --author Иван fw.smg ''|$targets
kvpatch unknown ''|
EOF_CASES
[ $failed -eq 0 ] && echo "passed"
exit $failed
