#pragma once

#include <string>
#include <string_view>

// Patch files are 8-bit Windows-1251 text. Everything the engine knows about that code page
// lives here: case folding for name look-ups, and decoding to UTF-8 for display.
namespace korvel::cp1251 {

// The upper-case form of an ASCII or Windows-1251 letter; any other byte is returned as is.
unsigned char ToUpper(unsigned char c) noexcept;

// Equal lengths and equal bytes after ToUpper.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept;

// Decodes Windows-1251 text to UTF-8. The one unassigned byte (98 hex) becomes U+FFFD.
std::string ToUtf8(std::string_view text);

} // namespace korvel::cp1251
