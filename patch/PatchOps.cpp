#include "PatchOps.h"

#include "Errors.h"
#include "FileAccess.h"
#include "PatchPlan.h"
#include "UndoWriter.h"

namespace korvel {

namespace {

// Puts the written bytes on the disk and lets the target go before the outcome is told,
// so "success" is never shown for bytes that might still be lost.
bool Finish(TFile& target, bool wrote, bool outcome, IPatchMessages& messages)
{
    if (wrote)
        target.Sync();
    target.Close();
    messages.ShowMessage(std::string(outcome ? kSuccessMessage : kErrorsMessage));
    return outcome;
}

} // namespace

bool ApplyPatch(const std::string& targetPath, TLineList& patchList, const std::string& patchPath,
                TLineList& undoList, IPatchMessages& messages)
{
    TFile target(targetPath, TOpenMode::ReadWriteExclusive);
    const bool firstApplication = FindLine(patchList, kUndoMarker) == -1;
    if (!firstApplication) {
        const TPatchPlan plan(patchList, CodeSection(patchList), target.Size(), TRangeCheck::Rewrite);
        WritePatchBytes(plan, target);
        return Finish(target, plan.Count() > 0, plan.Succeeded(), messages);
    }

    messages.ShowMessage(std::string(kNoUndoDataMessage));
    undoList = TLineList();
    const TPatchPlan plan(patchList, CodeSection(patchList), target.Size(), TRangeCheck::StreamRead);
    // Nothing to write keeps the patch file as it is, so a mended patch still gets its backups.
    if (plan.Count() == 0)
        return Finish(target, false, false, messages);
    if (patchList.CutAtNul())
        throw EPatchError("The patch file holds a NUL byte: undo data added after it could never be "
                          "read back. Remove the NUL byte and choose the patch again.");

    BackupPatchBytes(plan, patchList, target, undoList);
    patchList.Append(AppendUndoSection(patchPath, undoList));
    WritePatchBytes(plan, target);
    return Finish(target, true, plan.Succeeded(), messages);
}

bool RollBackPatch(const std::string& targetPath, const TLineList& patchList, IPatchMessages& messages)
{
    TFile target(targetPath, TOpenMode::ReadWriteExclusive);
    const TPatchPlan plan(patchList, UndoSection(patchList), target.Size(), TRangeCheck::Rewrite);
    WritePatchBytes(plan, target);
    return Finish(target, plan.Count() > 0, plan.Succeeded(), messages);
}

} // namespace korvel
