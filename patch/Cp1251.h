#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Patch files are 8-bit Windows-1251 text. Everything the engine knows about that code page
// lives here: case folding for name look-ups, decoding to UTF-8 for display, and encoding
// from UTF-8 for the header values of a new patch.
namespace korvel::cp1251 {

// The upper-case form of an ASCII or Windows-1251 letter; any other byte is returned as is.
unsigned char ToUpper(unsigned char c) noexcept;

// Equal lengths and equal bytes after ToUpper.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept;

// Decodes Windows-1251 text to UTF-8. The one unassigned byte (98 hex) becomes U+FFFD.
std::string ToUtf8(std::string_view text);

// Where FromUtf8 stopped: a character the code page has no byte for, or bytes that are no UTF-8.
struct TUnencodable {
    std::size_t at;      // byte position in the UTF-8 text
    std::size_t length;  // the character's bytes, or the bytes that are no UTF-8
    std::optional<char32_t> codePoint;  // none for bytes that are no UTF-8
};

// Encodes UTF-8 text in Windows-1251, or tells the first thing it cannot encode.
std::variant<std::string, TUnencodable> FromUtf8(std::string_view utf8);

} // namespace korvel::cp1251
