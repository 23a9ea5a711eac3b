#!/bin/sh
# Draws the program icon (a firmware chip with a patch across it) into ui/icons/ at the sizes
# the desktop's icon theme looks for. The PNGs are kept in the repository; run this only to
# change the icon. Needs ImageMagick (scripts/install-deps.sh screenshot installs it).
set -eu

icons="$(cd "$(dirname "$0")/.." && pwd)/ui/icons"
mkdir -p "$icons"
large="$icons/korvel-patcher-256.png"

convert -size 256x256 xc:none \
    -fill '#9aa5b1' -stroke none \
    -draw "rectangle 20,52 44,68" -draw "rectangle 20,96 44,112" \
    -draw "rectangle 20,140 44,156" -draw "rectangle 20,184 44,200" \
    -draw "rectangle 212,52 236,68" -draw "rectangle 212,96 236,112" \
    -draw "rectangle 212,140 236,156" -draw "rectangle 212,184 236,200" \
    -draw "rectangle 56,20 72,44" -draw "rectangle 100,20 116,44" \
    -draw "rectangle 140,20 156,44" -draw "rectangle 184,20 200,44" \
    -draw "rectangle 56,212 72,236" -draw "rectangle 100,212 116,236" \
    -draw "rectangle 140,212 156,236" -draw "rectangle 184,212 200,236" \
    -fill '#2b3a4e' -draw "roundrectangle 40,40 216,216 18,18" \
    -fill none -stroke '#46607f' -strokewidth 4 -draw "roundrectangle 54,54 202,202 10,10" \
    \( -size 256x256 xc:none \
       -fill '#f2a33a' -stroke '#b86e14' -strokewidth 4 -draw "roundrectangle 30,100 226,156 26,26" \
       -fill '#f7c67e' -stroke none -draw "roundrectangle 98,106 158,150 8,8" \
       -fill '#b86e14' -draw "circle 50,120 53,120" -draw "circle 50,136 53,136" \
       -draw "circle 66,128 69,128" -draw "circle 206,120 209,120" \
       -draw "circle 206,136 209,136" -draw "circle 190,128 193,128" \
       -background none -distort SRT -35 \) -composite \
    -strip "$large"

for size in 16 32 48 64 128; do
    convert "$large" -filter Lanczos -resize "${size}x${size}" -strip "$icons/korvel-patcher-$size.png"
done

# The Windows program's icon: the sizes Windows shows (caption, task bar, Explorer) in one file.
convert "$icons/korvel-patcher-16.png" "$icons/korvel-patcher-32.png" "$icons/korvel-patcher-48.png" \
    "$large" "$icons/korvel-patcher.ico"
