#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The pieces of patch-line parsing, working on the raw line so that a long run of lines is
// parsed without a string per line. ParsePatchLine and the operations both stand on these.
namespace korvel::patch_line {

// Splits at the first ":"; false when the line has none.
bool Split(std::string_view line, std::string_view& offsetPart, std::string_view& bytesPart) noexcept;

std::string WithoutSpaces(std::string_view text);

// OffsetValue of the offset part with its spaces removed.
std::int32_t OffsetOf(std::string_view offsetPart);

// How many bytes the bytes part stands for, spaces not counted.
std::size_t ByteCount(std::string_view bytesPart) noexcept;

// Decodes the bytes part into out, which holds ByteCount bytes. Spaces are skipped when
// skipSpaces is set; otherwise they are digits like any other and fail the conversion.
void Decode(std::string_view bytesPart, std::uint8_t* out, bool skipSpaces);

} // namespace korvel::patch_line
