#pragma once

// The Russian catalog built into the Windows program, read as gettext reads a .mo file: the
// same file msgfmt builds from po/ru.po, as Debian has no gettext library for mingw-w64.
namespace korvel {

// The translation of text; text itself where the catalog has none.
const char* RussianText(const char* text);
// The Russian form for count of a text with a plural; singular or plural where there is none.
const char* RussianPlural(const char* singular, const char* plural, unsigned long count);

} // namespace korvel
