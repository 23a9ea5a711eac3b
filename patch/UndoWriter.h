#pragma once

#include "FileAccess.h"
#include "PatchText.h"

namespace korvel {

// Stores the patch file anew as the text patchList was read from, followed by a line break,
// the undo marker and the lines of undoList, each ended by CR LF. The new content is written
// beside the file and put in its place whole, so at any moment the file holds either its old
// text or the whole section. patchFile is the patch file, open and locked, and already known
// to hold that text. Raises EInOutError or EFolderNotWritableError, the file unchanged.
// Returns the lines that reading the file again now yields after its old lines.
TLineList AppendUndoSection(const TFile& patchFile, const TLineList& patchList, const TLineList& undoList);

} // namespace korvel
