#include "PatchOps.h"

#include "Errors.h"
#include "FileAccess.h"
#include "PatchPlan.h"
#include "PatchStatus.h"
#include "PatchLine.h"
#include "PatchSet.h"
#include "PatchText.h"
#include "UndoWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace korvel {

namespace {

// The lines an operation was given must be the patch file's own: an edit made meanwhile, or a
// section another run appended, would pair undo lines with the wrong code lines.
void RefuseChangedPatch(const TFile& patchFile, const TLineList& patchList)
{
    // A file put in place of the opened one between its open and its lock is a change too.
    if (FileIdOf(patchFile.Path()) != patchFile.Id() || !patchFile.Holds(patchList.SourceText()))
        throw EPatchChangedError(FullPath(patchFile.Path()));
}

// Undo data added after a NUL byte could never be read back: a text ends at its first NUL.
void RefuseNulCut(const TLineList& patchList)
{
    if (patchList.CutAtNul())
        throw EPatchError(Tr("The patch file holds a NUL byte: undo data added after it could never be "
                             "read back. Remove the NUL byte and choose the patch again."));
}

// The bytes the planned lines replace in the firmware, as undo lines. A firmware that holds
// every byte the patch writes already is refused: what it holds under the lines is the patch.
TLineList ReadOriginals(const TSectionPlan& plan, const TLineList& patchList, const TFile& firmware,
                        const std::string& patchPath, EAlreadyAppliedError::TPurpose purpose, TPlannedBytes& bytes)
{
    TLineList originals;
    if (!BackupPatchBytes(plan, patchList, firmware, originals, bytes))
        throw EAlreadyAppliedError(FullPath(firmware.Path()), FullPath(patchPath), purpose);
    return originals;
}

} // namespace

TApplication::TApplication(const TFile& target, TLineList& patchList, const std::string& patchPath)
    : patchList_(patchList)
{
    RefuseSameFile(target, patchPath);
    if (FindLine(patchList, kUndoMarker) != -1) {
        patchFile_.emplace(patchPath, TOpenMode::ReadShared, target.Seam());
        RefuseChangedPatch(*patchFile_, patchList);
        status_.emplace(patchList, target, TPatchStatus::TPurpose::Reapplication);
        status_->RefuseUnsafeWrites(target.Path(), patchPath);
        return;
    }
    // Locked from here until its new content is in place, so no other run adds a section meanwhile.
    patchFile_.emplace(patchPath, TOpenMode::ReadForReplace, target.Seam());
    RefuseChangedPatch(*patchFile_, patchList);
    plan_.emplace(patchList, CodeSection(patchList), target.Size(), TPastEnd::ReadError, ChunkLinesFor(patchList));
    // A run that writes no byte keeps the patch file as it is, so once its lines are mended
    // the patch still gets its backups.
    if (plan_->DataSize() == 0)
        return;
    RefuseNulCut(patchList);
    // The patch file's protections are checked here: only a run that can store its undo data
    // says that it adds it.
    try {
        writer_.emplace(*patchFile_, patchList);
    } catch (const EInOutError& e) {
        if (e.ErrorCode() != io_code::AccessDenied)
            throw;
        throw EPatchError(Fill(Tr("%s: the first application of a patch stores its undo data in the patch file "
                                  "\"%s\", which this user may not write. Use a copy of the patch of your own, or "
                                  "one that carries its undo data (kvpatch bind)."),
                               {InOutErrorText(io_code::AccessDenied), FullPath(patchPath)}));
    }
    originals_ = ReadOriginals(*plan_, patchList, target, patchPath, EAlreadyAppliedError::TPurpose::Application,
                               originalBytes_);
}

void TApplication::Write(TFile& target, IPatchMessages& messages, TWritten* written, TLineList* undoList)
{
    if (FirstApplication())
        messages.ShowMessage(std::string(kNoUndoDataMessage));
    if (writer_) {
        patchList_.Append(writer_->Commit(originals_));
        if (undoList != nullptr)
            *undoList = originals_;
    }
    WritePatchBytes(Plan(), target, written);
}

TRollBack::TRollBack(const TFile& target, const TLineList& patchList, const std::string& patchPath)
{
    RefuseSameFile(target, patchPath);
    patchFile_.emplace(patchPath, TOpenMode::ReadShared, target.Seam());
    RefuseChangedPatch(*patchFile_, patchList);
    status_.emplace(patchList, target, TPatchStatus::TPurpose::RollBack);
    status_->RefuseUnsafeWrites(target.Path(), patchPath);
    if (!status_->Undo())
        noUndoLines_.emplace(patchList, TLineRange{}, target.Size(), TPastEnd::Allowed, 1);
}

std::optional<EPatchError> IncompleteRun(const TLineList& patchList, bool rollBack)
{
    const TSectionRun run = rollBack ? UndoRun(patchList) : CodeRun(patchList);
    if (run.Count() > 0 && !run.stop)
        return std::nullopt;
    EPatchError error(run.Count() > 0 ? Tr("This line has no \":\" between an offset and bytes, so the run ends here")
                      : rollBack      ? Tr("The patch has no undo lines: it holds no bytes to write back")
                                      : Tr("The patch has no code lines to write"));
    if (run.stop)
        error.AtLine(*run.stop + 1);
    if (run.unreached)
        error.AddNote(Fill(Tr("Line %s after it reads as a patch line, but no run reaches it: it was not written."),
                           {std::to_string(*run.unreached + 1)}));
    return error;
}

void BindPatch(const std::string& firmwarePath, TLineList& patchList, const std::string& patchPath,
               IFileSeam* seam)
{
    const TFile firmware(firmwarePath, TOpenMode::ReadShared, seam);
    RefuseSameFile(firmware, patchPath);
    if (FindLine(patchList, kUndoMarker) != -1)
        throw EPatchError(Fill(Tr("The patch file \"%s\" has an undo section already, so the bytes it replaces are "
                                  "recorded. To bind the patch to another firmware file, use a copy of it without its "
                                  "undo section (\"[Patch_Undo]\" and the lines after it)."),
                               {FullPath(patchPath)}));
    TFile patchFile(patchPath, TOpenMode::ReadForReplace, seam);
    RefuseChangedPatch(patchFile, patchList);
    const TSectionPlan plan(patchList, CodeSection(patchList), firmware.Size(), TPastEnd::ReadError,
                            ChunkLinesFor(patchList));
    // Each application of a patch whose run stops early would end with the error message.
    if (!plan.Succeeded())
        if (std::optional<EPatchError> why = IncompleteRun(patchList, false))
            throw *why;
    if (plan.DataSize() == 0)
        throw EPatchError(Tr("The code lines of the patch write no byte, so there is nothing to record"));
    RefuseNulCut(patchList);
    TUndoSectionWriter writer(patchFile, patchList);
    TPlannedBytes bytes;
    const TLineList originals =
        ReadOriginals(plan, patchList, firmware, patchPath, EAlreadyAppliedError::TPurpose::Binding, bytes);
    patchList.Append(writer.Commit(originals));
}


bool ApplyPatch(const std::string& targetPath, TLineList& patchList, const std::string& patchPath,
                TLineList& undoList, IPatchMessages& messages, IRunControl* control, IFileSeam* seam)
{
    TOnePatchMessages patchMessages(messages);
    return RunPatches(targetPath, {{patchPath, patchList, &undoList}}, TRunKind::Apply, TSetRun::Write,
                      patchMessages, control, seam)[0]
        .succeeded;
}

bool RollBackPatch(const std::string& targetPath, const TLineList& patchList, const std::string& patchPath,
                   IPatchMessages& messages, IRunControl* control, IFileSeam* seam)
{
    // A roll back never changes the patch's lines; the run takes them as it takes any patch's.
    TLineList lines = patchList;
    TOnePatchMessages patchMessages(messages);
    return RunPatches(targetPath, {{patchPath, lines}}, TRunKind::RollBack, TSetRun::Write, patchMessages, control,
                      seam)[0]
        .succeeded;
}

} // namespace korvel
