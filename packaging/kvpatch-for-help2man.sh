#!/bin/sh
# What help2man runs in place of kvpatch: --version as it is, and --help reshaped into the
# layout help2man reads (GNU "Usage: ... or: ...", "*Section*" headings), so the manual page
# is made from the very text `kvpatch --help` prints. KVPATCH names the real program.
# Fails, and with it the build, when the help text no longer has the shape read here.
set -eu

: "${KVPATCH:?KVPATCH must name the kvpatch program}"
case "${1:-}" in
--version) exec "$KVPATCH" --version ;;
--help) ;;
*) echo "usage: KVPATCH=PROGRAM $0 --help | --version" >&2; exit 64 ;;
esac

help=$("$KVPATCH" --help)
printf '%s\n' "$help" | awk -v script="$0" '
    # The first line: "kvpatch VERSION - what it does."
    NR == 1 {
        if (!sub(/^kvpatch [^ ]+ - /, "")) bad("no \"kvpatch VERSION - ...\" first line")
        summary = toupper(substr($0, 1, 1)) substr($0, 2)
        next
    }
    # The usage block: forms at column 8, a long one wrapped onto lines indented deeper than
    # its description, which follows at column 10.
    /^usage: / { inUsage = 1; forms[++formCount] = substr($0, 8); next }
    inUsage && /^       kvpatch / { forms[++formCount] = substr($0, 8); next }
    inUsage && /^          +[^ ]/ && formCount > 0 && about[formCount] == "" {
        sub(/^ +/, "")
        forms[formCount] = forms[formCount] " " $0
        next
    }
    inUsage && /^        +[^ ]/ {
        if (formCount == 0) bad("a description before the first form")
        sub(/^ +/, "")
        about[formCount] = about[formCount] sprintf("%24s%s\n", "", $0)
        next
    }
    inUsage && /^$/ { inUsage = 0; next }
    inUsage { bad("unexpected line in the usage block: " $0) }
    # A heading ("Exit codes:") starts a section of its own; man pages call that one EXIT STATUS.
    /^[^ ].*:$/ {
        heading = substr($0, 1, length($0) - 1)
        if (heading == "Exit codes") heading = "Exit status"
        sections = sections "\n*" heading "*\n"
        afterHeading = 1
        next
    }
    afterHeading { sections = sections $0 "\n"; next }
    { description = description $0 "\n" }
    END {
        if (failed) exit 1
        if (formCount == 0) bad("no usage block")
        printf "Usage: %s\n", forms[1]
        for (i = 2; i <= formCount; ++i) printf "  or:  %s\n", forms[i]
        printf "\n%s\n\n%s", summary, description
        printf "\n*Commands*\n"
        # "kvpatch --help | --version" is no command; the synopsis shows it.
        for (i = 1; i <= formCount; ++i)
            if (forms[i] !~ /^kvpatch -/) printf "  %s\n%s\n", forms[i], about[i]
        printf "%s", sections
    }
    function bad(what) {
        printf "kvpatch --help has changed its layout (%s); update %s\n", what, script > "/dev/stderr"
        failed = 1
        exit 1
    }
'
