#include "Translations.h"

#include <cstdint>
#include <cstring>

namespace korvel {

namespace {

// ru.mo's bytes, made at build time from the catalog msgfmt wrote.
const unsigned char kCatalog[] = {
#include "RussianCatalog.inc"
};

std::uint32_t Word(std::size_t at)
{
    // msgfmt writes the machine's own order; the build machine and Windows are both little-endian.
    std::uint32_t value;
    std::memcpy(&value, kCatalog + at, sizeof value);
    return value;
}

const char* At(std::uint32_t table, std::uint32_t i)
{
    return reinterpret_cast<const char*>(kCatalog + Word(table + 8 * i + 4));
}

// The translation of the entry whose original is text (a plural's original ends at its
// singular's NUL), by a binary search of the sorted originals; none where there is none.
const char* Lookup(const char* text)
{
    const std::uint32_t count = Word(8), originals = Word(12), translations = Word(16);
    std::uint32_t low = 0, high = count;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        const int order = std::strcmp(text, At(originals, middle));
        if (order == 0)
            return At(translations, middle);
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

} // namespace

const char* RussianText(const char* text)
{
    const char* found = Lookup(text);
    return found != nullptr && *found != '\0' ? found : text;
}

const char* RussianPlural(const char* singular, const char* plural, unsigned long count)
{
    const char* found = Lookup(singular);
    if (found == nullptr || *found == '\0')
        return count == 1 ? singular : plural;
    // The catalog's Plural-Forms: one for 1, 21, 31...; few for 2-4, 22-24...; many for the rest.
    const unsigned long form = count % 10 == 1 && count % 100 != 11                               ? 0
                               : count % 10 >= 2 && count % 10 <= 4 && (count % 100 < 10 || count % 100 >= 20) ? 1
                                                                                                               : 2;
    for (unsigned long i = 0; i < form; ++i)
        found += std::strlen(found) + 1;
    return found;
}

} // namespace korvel
