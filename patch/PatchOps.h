#pragma once

#include "FileAccess.h"
#include "Messages.h"
#include "PatchText.h"

#include <string>

namespace korvel {

// Both operations first make sure that the target is not the patch file, that the patch file
// still holds exactly the text patchList was loaded from, and that every byte they would
// write over is one the patch or its undo data accounts for (raising ESameFileError,
// EPatchChangedError, EUndoDataError or ETargetMismatchError before anything is written).

// Writes the code section of patchList into the target. When the patch holds no undo section
// yet, first reads the bytes each line replaces into undoList and stores them in the patch
// file as its undo section, safely on disk before the target changes; patchList then gains
// the same lines. Shows the outcome through messages and returns it; the message that undo
// data is being added comes only once nothing can refuse the run any more.
bool ApplyPatch(const std::string& targetPath, TLineList& patchList, const std::string& patchPath,
                TLineList& undoList, IPatchMessages& messages);

// Writes the undo section of patchList back into the target; shows and returns the outcome.
bool RollBackPatch(const std::string& targetPath, const TLineList& patchList, const std::string& patchPath,
                   IPatchMessages& messages);

} // namespace korvel
