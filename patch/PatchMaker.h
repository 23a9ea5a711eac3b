#pragma once

#include "SystemFiles.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvel {

struct TPatchHeader;  // PatchText.h

// Takes a new patch's text, piece by piece, in order.
using TPatchSink = std::function<void(std::string_view text)>;

inline constexpr std::size_t kDefaultLineBytes = 16;
// The largest offset a patch line can name: offsets are read as signed 32-bit numbers.
inline constexpr std::uint64_t kMaxPatchOffset = 0x7FFFFFFF;

// Whether a new patch carries the original file's bytes under its code lines as its undo
// section: then it is held to that firmware from its first use, and is never rewritten.
enum class TUndoSection { Include, LeaveOut };

// Writes to sink a patch that turns the original file into the modified one: the header
// lines (values in Windows-1251, none holding a CR, an LF or a NUL, so each stays one line),
// the code marker, and one code line per run of differing bytes, split into lines of at most
// lineBytes bytes (0 counts as 1) such as "0001A0B2: DE AD BE EF", each ended by CR LF; with
// TUndoSection::Include, then the undo section as a first application would append it (an
// empty line, the undo marker, and one undo line per code line, "0001A0B2:12345678", holding
// the original's bytes). Both files are read in blocks (twice for the undo section). Every
// check is made before the first piece is written: raises EFOpenError for a file that cannot be
// read, and ECreatePatchError for two names of one file, files of different sizes, identical
// files, a difference past kMaxPatchOffset, or an outputPath (the file the text will end up in,
// empty for none) that names either input; and, once written, for files that changed meanwhile.
// seam, where given, is asked before each read of the two files.
void CreatePatch(const std::string& originalPath, const std::string& modifiedPath, const TPatchHeader& header,
                 std::size_t lineBytes, TUndoSection undoSection, const TPatchSink& sink,
                 const std::string& outputPath = {}, IFileSeam* seam = nullptr);

} // namespace korvel
