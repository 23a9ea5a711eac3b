#pragma once

#include "LineList.h"
#include "SystemFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

using TBuff = std::vector<std::uint8_t>;

inline constexpr std::string_view kCodeMarker = "[Patch_Code]";
inline constexpr std::string_view kUndoMarker = "[Patch_Undo]";

// Reads a patch file into a new list; the file is read in one go under a shared lock, so a
// program of ours cannot be writing it meanwhile. Raises EFOpenError.
TLineList LoadPatchList(const std::string& path, IFileSeam* seam = nullptr);

// Index of the first line equal to text with ASCII letters compared without case; -1 if none.
int FindLine(const TLineList& list, std::string_view text);

// The value of the first Name=Value line whose name equals name without regard to case
// (ASCII and Windows-1251 letters); empty when there is none.
std::string LookupValue(const TLineList& list, std::string_view name);

// The header of a patch: the value of each of its four Name=Value lines as LookupValue gives
// it, empty for a missing line.
struct TPatchHeader {
    std::string Firmware;
    std::string Author;
    std::string Version;
    std::string Description;

    // The values decoded from Windows-1251, as the front ends show them.
    TPatchHeader InUtf8() const;
};

// The header values as the patch holds them, in Windows-1251.
TPatchHeader ReadPatchHeader(const TLineList& list);

// Patch lines themselves are read by the routines in PatchLine.h.

// Each byte as two upper-case hexadecimal digits, no separator.
std::string BytesToHex(const std::uint8_t* bytes, std::size_t size);
// The same digits added to the end of text, so a long run of lines can reuse one buffer.
void AppendHex(std::string& text, const std::uint8_t* bytes, std::size_t size);
// The same digits written at out, which has room for 2 * size; returns the end.
char* WriteHex(char* out, const std::uint8_t* bytes, std::size_t size) noexcept;
inline std::string BytesToHex(const TBuff& bytes) { return BytesToHex(bytes.data(), bytes.size()); }

} // namespace korvel
