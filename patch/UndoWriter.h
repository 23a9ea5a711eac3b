#pragma once

#include "FileAccess.h"
#include "LineList.h"

namespace korvel {

// Stores the patch file anew as the text patchList was read from, followed by a line break,
// the undo marker and the lines of an undo list, each ended by CR LF. The new content is
// written beside the file and put in its place whole by Commit, so at any moment the file
// holds either its old text or the whole section. The old text is written at once, so the disk
// takes it while the undo lines are still being gathered. patchFile is the patch file, opened
// ReadForReplace and already known to hold that text. Raises what TReplacement raises, the
// file unchanged.
class TUndoSectionWriter {
public:
    TUndoSectionWriter(TFile& patchFile, const TLineList& patchList);

    // Adds the section and puts the new content in place. Returns the lines that reading the
    // file again now yields after its old lines.
    TLineList Commit(const TLineList& undoList);

private:
    const TFile& patchFile_;
    std::vector<std::string_view> oldText_;
    bool oldTextEnded_;
    TReplacement newFile_;
};

} // namespace korvel
