#!/bin/sh
# lintian on the packages, with its informational tags shown: no error, no warning and no
# hardening tag of any level. Usage: check-lintian.sh DEB...
set -eu

report=$(lintian --display-info "$@" 2>&1) || status=$?
printf '%s\n' "$report"
# lintian exits non-zero for errors only; a failure to run at all leaves no tags to read.
if [ "${status:-0}" -ne 0 ] && ! printf '%s\n' "$report" | grep -q '^[EWI]: '; then
    echo "lintian did not run (exit status $status)" >&2
    exit 1
fi
bad=$(printf '%s\n' "$report" | grep -E '^[EW]: |^[A-Z]: [^ ]+: hardening-' || true)
if [ -n "$bad" ]; then
    echo "lintian reports:" >&2
    printf '%s\n' "$bad" >&2
    exit 1
fi
echo "lintian: no error, warning or hardening tag in $#"' packages'
