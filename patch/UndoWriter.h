#pragma once

#include "PatchText.h"

#include <string>

namespace korvel {

// Appends a line break, the undo marker and the lines of undoList, each ended by CR LF, to
// the existing patch file, and puts them on the disk. On any failure the file is cut back to
// its old length and EInOutError is raised. Returns the lines that reading the file again
// now yields after its old lines.
TLineList AppendUndoSection(const std::string& patchPath, const TLineList& undoList);

} // namespace korvel
