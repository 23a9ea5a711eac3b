#!/bin/sh
# Every text the engine, kvpatch and the windows mark for translation has its Russian
# translation in po/ru.po, with the same placeholders, and po/korvel.pot holds exactly the
# marked texts.
# Usage: check-catalog.sh SOURCE-DIR
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The marked texts as the source has them now: Tr, Counted's two forms, and Marked, for a
# text kept before it is shown.
xgettext --language=C++ --from-code=UTF-8 --keyword=Tr --keyword=Counted:2,3 --keyword=Marked --no-location \
    -o "$work/marked.pot" "$source"/patch/*.cpp "$source"/patch/*.h "$source"/cli/*.cpp "$source"/cli/*.h \
    "$source"/ui/*.cpp "$source"/ui/*.h
# msgcmp fails for a marked text the catalog lacks, has no translation for yet, or holds only
# as unsure (fuzzy).
msgcmp "$source/po/ru.po" "$work/marked.pot"
# The template is the marked texts, no more and no fewer: translators start from it.
msgcmp --use-untranslated "$source/po/korvel.pot" "$work/marked.pot"
msgcmp --use-untranslated "$work/marked.pot" "$source/po/korvel.pot"
# --check: each translation has the placeholders of its text (c-format), the header is whole.
statistics=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$source/po/ru.po" 2>&1) || {
    echo "$statistics" >&2
    exit 1
}
case $statistics in
*untranslated* | *fuzzy*)
    echo "po/ru.po: $statistics" >&2
    exit 1
    ;;
esac
echo "passed: $statistics"
