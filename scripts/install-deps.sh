#!/bin/sh
# Installs the Debian packages the build, the tests (also the Windows build and Wine that
# runs its tests), the benchmark and the Debian package (make deb, and its checks in make
# test) need, when missing.
# With --screenshot, also what scripts/screenshot.sh and scripts/screenshot-windows.sh drive
# the programs with.
# Runs as root, or through sudo.
set -eu

# The build (ccache only speeds up rebuilds), Qt's own translations (the program loads them
# for the desktop's language), the engine and window tests, the sanitizer build with the
# fuzzers (clang and its runtime, at Debian's default version), the test under a virtual X
# display (xwininfo and xdpyinfo are in x11-utils; its own test stops a server with procps'
# pkill), the benchmark's yardsticks (xxd, cmp in diffutils, xdelta3),
# and the Debian packages: their manual pages (help2man), CPack's dependency list
# (dpkg-shlibdeps in dpkg-dev, which reads the programs with file) and their checks in make
# test (the file types read with the MIME database and GLib's gio, kvpatch's completion with
# bash-completion);
# and the Windows build with its tests under Wine (GoogleTest built there from googletest's
# sources; Wine's Tahoma, which the windows are drawn for; xdotool drives the window program
# under Wine on the virtual X display).
packages="
cmake make g++ ccache
qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
libgtest-dev libgmock-dev
clang libclang-rt-dev
xvfb xauth x11-utils procps
xxd diffutils xdelta3
help2man dpkg-dev file lintian appstream desktop-file-utils man-db
shared-mime-info libglib2.0-bin bash-completion
googletest g++-mingw-w64-x86-64-posix wine wine64 unzip fonts-wine xdotool
"
if [ "${1:-}" = "--screenshot" ]; then
    packages="$packages openbox xdotool imagemagick"
fi

missing=""
for package in $packages; do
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
