#pragma once

#include "LineList.h"
#include "Messages.h"
#include "PatchPlan.h"
#include "RunControl.h"
#include "SystemFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Several patches applied to, or rolled back from, one target in one run.
namespace korvel {

// A patch of a set: its path as the user gave it, and its lines.
struct TSetPatch {
    std::string path;
    TLineList list;
};

// What a run did, or would do, with one patch of a set.
struct TSetOutcome {
    std::size_t lines;
    std::uint64_t bytes;
    bool addsUndoSection;
    // The outcome the operation reports: false where it would end with "Возникли ошибки!".
    bool succeeded;
};

enum class TSetRun { Write, DryRun };

// Shows the messages of the patch at a place in the set.
class ISetMessages {
public:
    virtual ~ISetMessages() = default;
    virtual void ShowMessage(std::size_t patch, const std::string& text) = 0;
};

// A patch alone tells its messages as in place, whichever place it has in the run.
class TOnePatchMessages final : public ISetMessages {
public:
    explicit TOnePatchMessages(IPatchMessages& messages) : messages_(messages) {}
    void ShowMessage(std::size_t, const std::string& text) override { messages_.ShowMessage(text); }

private:
    IPatchMessages& messages_;
};

// A patch of a run: its path as the user gave it, and its lines, which a first application
// extends by the undo section it stores.
struct TRunPatch {
    const std::string& path;
    TLineList& list;
    // Where a first application's undo lines go as well; none: nowhere else.
    TLineList* undoLines = nullptr;
};

enum class TRunKind { Apply, RollBack };

// The one way patches are applied to, or rolled back from, a target, one patch or several.
// First every patch is checked as the operation needs (the lines, that they fit this target,
// that the patch file can take its undo section), and in a set of more than one every pair for
// a common byte (EOverlapError), and refused where its run would not go through; one refusal
// leaves every file as it was. A patch alone whose run stops at a line without ":" keeps the
// design's outcome instead: the lines before it are written and the run ends with "Возникли
// ошибки!". Then each patch is run in turn (for a roll back, in the reverse order), noting
// where its writes go, and the target is put on the disk. Where a step fails, what the steps
// wrote is put back from the bytes they wrote over, the newest first, going on past a step
// whose put-back fails; the error is raised with notes saying what became of the run and, for
// what could not be put back, what brings it back (the patches keep the undo sections the run
// stored). An error that belongs to one patch names it (EPatchError::File). Each patch's
// outcome message comes once the target is on the disk. A dry run makes every check and
// writes nothing. control, where given, is told how far the run is and may stop it before any
// read or write of the target: the run then puts back what it wrote and raises
// ERunStoppedError, which says what became of the target. seam, where given, is asked before
// every file call of the run, the patch files' too.
std::vector<TSetOutcome> RunPatches(const std::string& targetPath, const std::vector<TRunPatch>& patches,
                                    TRunKind kind, TSetRun run, ISetMessages& messages,
                                    IRunControl* control = nullptr, IFileSeam* seam = nullptr);

// Applies the patches of a set to the target in the order given, all or nothing. First every
// patch is checked as ApplyPatch checks it, and refused where its run would not go through (in
// a set of more than one), and every pair for a common byte (EOverlapError): one refusal
// leaves every file as it was. Then each is applied as ApplyPatch applies it. Where one fails
// after others were written, the bytes this run replaced are put back (the patches keep the
// undo sections this run added) and its error is raised with a note saying so. An error that
// belongs to one patch names it (EPatchError::File). A dry run makes every check and writes
// nothing.
std::vector<TSetOutcome> ApplyPatchSet(const std::string& targetPath, std::vector<TSetPatch>& set, TSetRun run,
                                       ISetMessages& messages, IRunControl* control = nullptr,
                                       IFileSeam* seam = nullptr);

// Rolls the patches of a set back in the reverse of the order given, checked first as above.
std::vector<TSetOutcome> RollBackPatchSet(const std::string& targetPath, std::vector<TSetPatch>& set,
                                          TSetRun run, ISetMessages& messages, IRunControl* control = nullptr,
                                          IFileSeam* seam = nullptr);

} // namespace korvel
