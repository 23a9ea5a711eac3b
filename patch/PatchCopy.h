#pragma once

#include "PatchSet.h"
#include "RunControl.h"

#include <string>
#include <vector>

namespace korvel {

// What becomes of a file that already has the copy's name.
enum class TCopyMode {
    KeepExisting,  // it is kept, and the copy refused (EFileExistsError)
    Replace,       // the copy takes its place
};

// Applies the patches of a set, in the order given, to a copy of the target, and writes the
// copy to copyPath whole or not at all (a new file beside it, put in place once complete). The
// target and the patch files are only read: no undo section is stored, as the target itself
// keeps the bytes the patches replace. Every patch is checked first as ApplyPatchSet checks it
// (a patch with undo data is held to its firmware; overlapping patches are refused) and refused
// where its run would not go through, a patch alone too, as a half-patched copy is of no use.
// A copyPath that names the target or one of the patches, by any of its names, is refused
// (ECopyOverInputError). The copy gets the target's permissions. A dry run makes every check
// and writes nothing. Each patch's outcome message comes once the copy is in place. control,
// where given, is told how far the copy is and may stop it (ERunStoppedError); nothing is
// written then. seam, where given, is asked before every file call, the copy's too.
std::vector<TSetOutcome> ApplyPatchesToCopy(const std::string& targetPath, const std::string& copyPath,
                                            const std::vector<TSetPatch>& set, TCopyMode mode, TSetRun run,
                                            ISetMessages& messages, IRunControl* control = nullptr,
                                            IFileSeam* seam = nullptr);

} // namespace korvel
