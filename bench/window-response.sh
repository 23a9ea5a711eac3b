#!/bin/sh
# Times the window program with a 100 MB patch (1,800,000 lines of 22 bytes against a 64 MB
# target) on a virtual X display: the main window drawn after the patch is confirmed, the
# longest wait of its event loop while the patch loads and while it is applied, and the
# "Открыть CG" dialog shown after coming back from the information window. Three runs, each on
# fresh copies of the files, and the median of each figure.
# Usage: bench/window-response.sh [BUILD] (default build; make bench-window builds it first).
set -eu

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
work="$(mktemp -d "${TMPDIR:-/tmp}/korvel-window-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

"$build/bench/korvel-bench-gen" "$work/case" 67108864 1800000 22 24
echo "patch: $(stat -c %s "$work/case/patch.kv") bytes, 1800000 lines; target: $(stat -c %s "$work/case/target.bin") bytes"
mkdir -m 700 "$work/runtime"
for run in 1 2 3; do
    cp "$work/case/target.bin" "$work/target.smg"
    cp "$work/case/patch.kv" "$work/patch.kv"
    echo "run $run:"
    # Qt's own file dialog, whatever the desktop's theme would pick.
    "$root/scripts/on-virtual-display.sh" 1280x800 env QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= \
        XDG_RUNTIME_DIR="$work/runtime" \
        "$build/bench/korvel-window-bench" "$work/target.smg" "$work/patch.kv" >"$work/times"
    sed 's/^/  /' "$work/times"
    cat "$work/times" >>"$work/all"
    cmp -s "$work/target.smg" "$work/case/expected.bin" || { echo "the target is not as the patch leaves it" >&2; exit 1; }
done
echo "median of 3 runs:"
# "what: N ms" lines, in the order they first came.
awk -F': ' '{ n = $NF + 0; if (!($1 in count)) order[++kinds] = $1; v[$1, ++count[$1]] = n }
    END { for (k = 1; k <= kinds; k++) { w = order[k]; c = count[w]
        for (i = 1; i <= c; i++) s[i] = v[w, i]
        for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (s[j] < s[i]) { t = s[i]; s[i] = s[j]; s[j] = t }
        printf "  %s: %d ms\n", w, s[int((c + 1) / 2)] } }' "$work/all"
