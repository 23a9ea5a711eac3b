#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Reading a patch line "offset:bytes", where every space is ignored. The operations and the
// status check read their lines through these alone. They work on the raw line, so a long run
// of lines is read without a string per line.
namespace korvel::patch_line {

// Splits at the first ":"; false when the line has none, and then it is no patch line.
bool Split(std::string_view line, std::string_view& offsetPart, std::string_view& bytesPart) noexcept;

// The text with its spaces removed: the offset text as undo lines and messages show it.
std::string WithoutSpaces(std::string_view text);

// The offset part read as "$"-prefixed hexadecimal, spaces left out: at most 32 bits, taken
// as signed, so 80000000..FFFFFFFF come out negative. Raises EConvertError with the "$" text.
std::int32_t OffsetOf(std::string_view offsetPart);

// How many bytes the bytes part stands for: two digits a byte, spaces not counted, an odd
// count with a "0" put in front.
std::size_t ByteCount(std::string_view bytesPart) noexcept;

// Decodes the bytes part into out, which has room for ByteCount bytes (at most half the
// part's size, rounded up), and returns their count. Raises EConvertError for the first pair
// that is not two hexadecimal digits; any character but a space counts as a digit.
std::size_t Decode(std::string_view bytesPart, std::uint8_t* out);

} // namespace korvel::patch_line
