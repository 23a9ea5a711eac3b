#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The program's own texts (the engine's errors, kvpatch's, the windows') in the user's language:
// Russian where the user reads Russian, English, as the texts are written, otherwise. The
// design's texts (the three outcome messages, the run-time library's error texts) are never
// passed through here: they read the same in every language. The translations live in
// po/ru.po, where translators work; on Linux the C library's gettext reads them from the
// catalog msgfmt builds from it, on Windows they are built into the program.
namespace korvel {

// Settles the language once, at the start: on Linux from LANGUAGE, LC_ALL, LC_MESSAGES and LANG
// as gettext reads them (LANGUAGE counts only where the locale is not C), on Windows from the
// user's interface language. catalog names the program's copy of the translations (kvpatch,
// korvel-patcher): each package installs its own, so either works without the other.
void ChooseLanguage(const char* catalog);

// Whether the texts are Russian.
bool RussianTexts() noexcept;

// A text of our own, in the language chosen. Its placeholders are C's "%s" (xgettext marks
// such a text c-format, and msgfmt --check holds the translation to the same ones).
const char* Tr(const char* text);

// Marks a text for the catalog where it is kept before it is shown: Tr translates it where it
// is used, once the language is known.
constexpr const char* Marked(const char* text) noexcept
{
    return text;
}

// A text with a count: singular for 1 and plural otherwise in English, Russian's three forms
// in Russian. Both carry one "%s" for the count.
std::string Counted(unsigned long count, const char* singular, const char* plural);

// pattern with each "%s" replaced by the next of values, in order.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

} // namespace korvel
