#!/bin/sh
# The manual page must say everything `PROGRAM --help` says: every word of the help (but the
# "usage:" and "or:" labels and headings such as "Exit codes:", which the page turns into its sections)
# appears in the rendered page at least as often as in the help, and the page has the usual
# sections and the HEADINGs given.
# Usage: check-man-page.sh PROGRAM PAGE [HEADING...]
set -eu

program=$1
page=$2
shift 2
# The page is made from the English help (ManPage.cmake), whatever the reader's language.
help=$(LC_ALL=C.UTF-8 "$program" --help)
# Wide enough that nothing is hyphenated or wrapped into other words.
rendered=$(MANWIDTH=1000 LC_ALL=C.UTF-8 man --no-hyphenation -l "$page")

for heading in NAME SYNOPSIS DESCRIPTION "$@"; do
    printf '%s\n' "$rendered" | grep -qx "$heading" || { echo "$page has no $heading section" >&2; exit 1; }
done

{ printf '%s\n' "$help" | sed -e 's/^[Uu]sage: /       /' -e 's/^  or:  /       /' -e 's/^[A-Z][A-Za-z ]*:$//'; echo '@@page'; printf '%s\n' "$rendered"; } |
awk '
    $0 == "@@page" { inPage = 1; next }
    { for (i = 1; i <= NF; ++i) if (inPage) have[$i]++; else want[$i]++ }
    END {
        for (word in want)
            if (have[word] < want[word]) {
                missing = missing " " word
                ++count
            }
        if (count > 0)
            printf "%d words of '"${program##*/}"' --help are missing from the manual page:%s\n", count, missing > "/dev/stderr"
        exit count > 0
    }
'
