#!/bin/sh
# Makes the files in examples/ that the README's sessions use, from nothing: a small firmware
# file, the same firmware with a patch in, and patches for it. Run it again to put them back
# after trying the sessions (an application changes the firmware file and adds an undo section
# to the patch).
#   scripts/make-examples.sh [FOLDER]      (default: examples/ beside this script's folder)
set -eu
out=${1:-$(dirname "$0")/../examples}
mkdir -p "$out"
cd "$out"

# Bytes at an offset of a file, written in place.
put() { printf "$2" | dd of="$1" bs=1 seek=$(($3)) conv=notrunc status=none; }

# A 64 KiB "CG" image: a name at the start, a few words of code, zeros elsewhere.
head -c 65536 /dev/zero > fw.smg
put fw.smg 'CG 2.14\0\0\0\0\0\0\0\0\0' 0
put fw.smg '\022\064\126\170' 0x1A0
put fw.smg '\000\000\001\000' 0x1B0
put fw.smg '\114\117\107\117\040\061' 0x2000

# The firmware with the start-up delay removed, as a hex editor would leave it.
cp fw.smg fw-nodelay.smg
put fw-nodelay.smg '\336\255\276\357' 0x1A0
put fw-nodelay.smg '\220\220' 0x1B0

# Another version of the firmware, with other code where the patches write.
cp fw.smg fw-2.15.smg
put fw-2.15.smg 'CG 2.15' 0
put fw-2.15.smg '\023\065\127\171' 0x1A0

# Patches: Windows-1251 text with CR LF line ends ("Иван" is C8 E2 E0 ED there). nodelay.kv
# as kvpatch create makes it from fw.smg and fw-nodelay.smg, carrying fw.smg's bytes under its
# lines; the other two as written by hand, without them.
printf 'Firmware=CG 2.14\r\nAuthor=\310\342\340\355\r\nVersion=1.0\r\nDescription=Removes the start-up delay\r\n[Patch_Code]\r\n000001A0: DE AD BE EF\r\n000001B0: 90 90\r\n\r\n[Patch_Undo]\r\n000001A0:12345678\r\n000001B0:0000\r\n' \
    > nodelay.kv
printf 'Firmware=CG 2.14\r\nAuthor=\310\342\340\355\r\nVersion=1.0\r\nDescription=Shows another start-up logo\r\n[Patch_Code]\r\n00002000: 4B 56 20 32\r\n' \
    > logo.kv
printf 'Firmware=CG 2.14\r\nAuthor=\310\342\340\355\r\nVersion=0.9\r\nDescription=A shorter start-up delay\r\n[Patch_Code]\r\n000001B0: 10 00\r\n' \
    > shortdelay.kv
