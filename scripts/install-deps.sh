#!/bin/sh
# Installs the Debian packages a make target needs, when missing; each target asks for its own,
# so `make run` on a fresh machine waits for Qt and a compiler only.
#   install-deps.sh [TARGET...]      install what the targets need (all of them when none)
#   install-deps.sh --list TARGET    print the target's packages, one line
# TARGET: run, check, build (the whole normal build, which make deb, make bench and make install
# use), windows, test, screenshot; deb and bench are build.
# Runs as root, or through sudo.
set -eu

# The compiler and CMake (ccache only speeds up rebuilds; dpkg-buildflags from dpkg-dev gives the
# build Debian's hardening flags); gettext builds kvpatch's Russian catalog (msgfmt) and checks it.
base="cmake make g++ ccache dpkg-dev gettext"
# The window program, with Qt's own translations (it loads them for the desktop's language).
run="$base qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n"
# The engine's and kvpatch's tests.
check="$base libgtest-dev libgmock-dev"
# The benchmark's yardsticks (xxd, cmp in diffutils, xdelta3).
bench="xxd diffutils xdelta3"
# The Debian packages: their manual pages (help2man), CPack's dependency list (dpkg-shlibdeps,
# which reads the programs with file) and their checks (the file types read with the MIME
# database and GLib's gio, kvpatch's completion with bash-completion).
deb="help2man dpkg-dev file lintian appstream desktop-file-utils man-db shared-mime-info libglib2.0-bin bash-completion"
# The Windows build and its tests under Wine (GoogleTest built there from googletest's sources;
# Wine's Tahoma, which the windows are drawn for; xdotool drives the window program under Wine
# on a virtual X display, which xdpyinfo from x11-utils waits for; Wine takes the interface
# language from the Unix locale, so a test compiles a Russian one from the sources in locales).
windows="$base unzip googletest g++-mingw-w64-x86-64-posix wine wine64 fonts-wine xvfb xauth x11-utils xdotool locales"
# The whole normal build: the window program, the tests, the benchmark and the packages.
build="$run $check $bench $deb"
# Every test of make test: the window tests and the one under a virtual X display (xwininfo and
# xdpyinfo are in x11-utils; its own test stops a server with procps' pkill), the sanitizer
# build with the fuzzers (clang and its runtime), the benchmark's smallest case, the packages'
# checks and the Windows build.
test="$build clang libclang-rt-dev xvfb xauth x11-utils procps $windows"
# What scripts/screenshot.sh and scripts/screenshot-windows.sh drive the programs with.
screenshot="$test openbox xdotool imagemagick"

packages_of() {
    case "$1" in
        run) echo "$run" ;;
        check) echo "$check" ;;
        test) echo "$test" ;;
        windows) echo "$windows" ;;
        build|deb|bench) echo "$build" ;;
        screenshot|--screenshot) echo "$screenshot" ;;
        *) echo "install-deps.sh: unknown target '$1' (run, check, build, deb, bench, windows, test, screenshot)" >&2
           return 1 ;;
    esac
}

if [ "${1:-}" = "--list" ]; then
    [ $# -eq 2 ] || { echo "usage: install-deps.sh --list TARGET" >&2; exit 2; }
    listed=$(packages_of "$2")
    # One name each, in a stable order.
    echo $(echo "$listed" | tr ' ' '\n' | sed '/^$/d' | sort -u)
    exit 0
fi

[ $# -eq 0 ] && set -- test
packages=""
for target in "$@"; do
    listed=$(packages_of "$target")
    packages="$packages $listed"
done

missing=""
for package in $(echo "$packages" | tr ' ' '\n' | sed '/^$/d' | sort -u); do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "These Debian packages are missing and neither root nor sudo is at hand:$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -qq
# shellcheck disable=SC2086
$as_root apt-get install -y -qq --no-install-recommends $missing
