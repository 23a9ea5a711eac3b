#pragma once

#include <string>
#include <string_view>

// Paths and texts are UTF-8 inside the program and UTF-16 at the Windows API.
namespace korvel {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

} // namespace korvel
