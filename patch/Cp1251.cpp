#include "Cp1251.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace korvel::cp1251 {

namespace {

// Unicode code points of the bytes 80..FF.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

// Lower-case letters of the high half whose capital is not simply 20 hex below them; the
// array's size follows from the list.
constexpr auto kIrregularPairs = std::to_array<std::pair<unsigned char, unsigned char>>({
    {0x90, 0x80}, // ђ Ђ
    {0x83, 0x81}, // ѓ Ѓ
    {0x9A, 0x8A}, // љ Љ
    {0x9C, 0x8C}, // њ Њ
    {0x9D, 0x8D}, // ќ Ќ
    {0x9E, 0x8E}, // ћ Ћ
    {0x9F, 0x8F}, // џ Џ
    {0xA2, 0xA1}, // ў Ў
    {0xBC, 0xA3}, // ј Ј
    {0xB4, 0xA5}, // ґ Ґ
    {0xB8, 0xA8}, // ё Ё
    {0xBA, 0xAA}, // є Є
    {0xBF, 0xAF}, // ї Ї
    {0xB3, 0xB2}, // і І
    {0xBE, 0xBD}, // ѕ Ѕ
});

constexpr std::array<unsigned char, 256> MakeUpperTable()
{
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<unsigned char>(c);
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = static_cast<unsigned char>(c - 0x20);
    for (int c = 0xE0; c <= 0xFF; ++c)
        table[c] = static_cast<unsigned char>(c - 0x20);
    for (const auto& [lower, upper] : kIrregularPairs)
        table[lower] = upper;
    return table;
}

constexpr std::array<unsigned char, 256> kUpper = MakeUpperTable();

void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

struct TDecoded {
    char32_t codePoint;
    std::size_t length;  // 0 when the bytes at the start are no UTF-8; then bad tells how many
    std::size_t bad;
};

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// One character from the start of text, which is not empty. Overlong forms, surrogates and
// code points past U+10FFFF are no UTF-8.
TDecoded DecodeUtf8(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return {lead, 1, 0};
    std::size_t length = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;  // where the second byte must lie
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {0, 0, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size())
            return {0, 0, i};
        const auto c = static_cast<unsigned char>(text[i]);
        if (i == 1 ? c < low || c > high : !IsContinuation(c))
            return {0, 0, i};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, length, 0};
}

std::optional<char> ByteOf(char32_t cp)
{
    if (cp < 0x80)
        return static_cast<char>(cp);
    for (std::size_t i = 0; i < kHighHalf.size(); ++i)
        if (kHighHalf[i] == cp && cp != 0xFFFD)
            return static_cast<char>(0x80 + i);
    return std::nullopt;
}

} // namespace

unsigned char ToUpper(unsigned char c) noexcept
{
    return kUpper[c];
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (kUpper[static_cast<unsigned char>(a[i])] != kUpper[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

std::string ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        AppendUtf8(out, c < 0x80 ? c : kHighHalf[c - 0x80]);
    }
    return out;
}

std::variant<std::string, TUnencodable> FromUtf8(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const TDecoded decoded = DecodeUtf8(utf8.substr(at));
        if (decoded.length == 0)
            return TUnencodable{at, decoded.bad, std::nullopt};
        const std::optional<char> byte = ByteOf(decoded.codePoint);
        if (!byte)
            return TUnencodable{at, decoded.length, decoded.codePoint};
        out += *byte;
        at += decoded.length;
    }
    return out;
}

} // namespace korvel::cp1251
