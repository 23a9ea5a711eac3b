#!/bin/sh
# Writes the screenshots' sample into FOLDER: a 64-byte target, sample.smg, and a patch whose
# header is Windows-1251 like real ones, sample.kv.
set -eu
head -c 64 /dev/zero >"$1/sample.smg"
printf '%s\r\n' \
    "Firmware=CG-7 1.04" \
    "Author=Иван Петров" \
    "Version=1.2" \
    "Description=Русское меню и исправленные шрифты. Перед применением сохраните копию прошивки." \
    "[Patch_Code]" \
    "00000010:4B4F5256454C" \
    | iconv -f UTF-8 -t CP1251 >"$1/sample.kv"
