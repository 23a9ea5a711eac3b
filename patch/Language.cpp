#include "Language.h"

#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include "Translations.h"

#include <windows.h>
#else
#include <clocale>
#include <filesystem>
#include <libintl.h>
#include <system_error>
#endif

namespace korvel {

namespace {

bool russian = false;

#ifndef _WIN32

const char* domain = "korvel-patcher";

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The language gettext would take: the locale of messages (LC_ALL, else LC_MESSAGES, else
// LANG), and where that is not C, the first entry of LANGUAGE that names one.
bool UserReadsRussian()
{
    std::string locale = Variable("LC_ALL");
    if (locale.empty())
        locale = Variable("LC_MESSAGES");
    if (locale.empty())
        locale = Variable("LANG");
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C."))
        return false;
    std::string language = Variable("LANGUAGE");
    language = language.substr(0, language.find(':'));
    if (!language.empty())
        locale = language;
    return locale == "ru" || locale.starts_with("ru_") || locale.starts_with("ru.") || locale.starts_with("ru@");
}

// The catalog beside the program in the build, or under share/locale where it is installed.
std::string CatalogFolder()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        for (const std::filesystem::path& folder :
             {program.parent_path() / "locale", program.parent_path().parent_path() / "share" / "locale"})
            if (std::filesystem::exists(folder / "ru" / "LC_MESSAGES" / (std::string(domain) + ".mo"), error))
                return folder.string();
    return KORVEL_LOCALE_DIR;
}

#endif

} // namespace

void ChooseLanguage([[maybe_unused]] const char* catalog)
{
#ifdef _WIN32
    russian = PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_RUSSIAN;
#else
    russian = UserReadsRussian();
    if (!russian)
        return;
    domain = catalog;
    // The messages' locale must not be C for gettext to translate, and need not be installed:
    // C.UTF-8 always is, and LANGUAGE then names the catalog. The system's own words (an open
    // error's reason) come in Russian too where the system has them, in UTF-8 as ours.
    std::setlocale(LC_MESSAGES, "C.UTF-8");
    std::setlocale(LC_CTYPE, "C.UTF-8");
    ::setenv("LANGUAGE", "ru", 1);
    ::bindtextdomain(domain, CatalogFolder().c_str());
    ::bind_textdomain_codeset(domain, "UTF-8");
#endif
}

bool RussianTexts() noexcept
{
    return russian;
}

const char* Tr(const char* text)
{
    if (!russian)
        return text;
#ifdef _WIN32
    return RussianText(text);
#else
    return ::dgettext(domain, text);
#endif
}

std::string Counted(unsigned long count, const char* singular, const char* plural)
{
    const char* pattern = count == 1 ? singular : plural;
    if (russian) {
#ifdef _WIN32
        pattern = RussianPlural(singular, plural, count);
#else
        pattern = ::dngettext(domain, singular, plural, count);
#endif
    }
    return Fill(pattern, {std::to_string(count)});
}

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    std::string text;
    auto value = values.begin();
    for (std::size_t at = 0;;) {
        const std::size_t mark = pattern.find("%s", at);
        if (mark == std::string_view::npos || value == values.end()) {
            text.append(pattern.substr(at));
            return text;
        }
        text.append(pattern.substr(at, mark - at));
        text.append(*value++);
        at = mark + 2;
    }
}

} // namespace korvel
