#include "PatchOps.h"

#include "Errors.h"
#include "FileAccess.h"
#include "PatchPlan.h"
#include "PatchStatus.h"
#include "PatchLine.h"
#include "UndoWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace korvel {

namespace {

// How much of the patch file is compared at a time with the text it was loaded from.
constexpr std::size_t kCompareChunk = std::size_t{1} << 20;

bool HoldsText(const TFile& file, const std::vector<std::string_view>& text)
{
    std::uint64_t size = 0;
    for (std::string_view piece : text)
        size += piece.size();
    if (file.Size() != size)
        return false;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kCompareChunk);
    std::uint64_t offset = 0;
    for (std::string_view piece : text) {
        while (!piece.empty()) {
            const std::size_t take = std::min(piece.size(), kCompareChunk);
            if (file.ReadUpTo(offset, buffer.get(), take) != take || std::memcmp(buffer.get(), piece.data(), take) != 0)
                return false;
            offset += take;
            piece.remove_prefix(take);
        }
    }
    return true;
}

// The lines an operation was given must be the patch file's own: an edit made meanwhile, or a
// section another run appended, would pair undo lines with the wrong code lines.
void RefuseChangedPatch(const TFile& patchFile, const TLineList& patchList)
{
    // A file put in place of the opened one between its open and its lock is a change too.
    if (FileIdOf(patchFile.Path()) != patchFile.Id() || !HoldsText(patchFile, patchList.SourceText()))
        throw EPatchChangedError(FullPath(patchFile.Path()));
}

// Puts the written bytes on the disk and lets the target go before the outcome is told, so
// "success" is never shown for bytes that might still be lost.
bool TellOutcome(TFile& target, const TSectionPlan& plan, IPatchMessages& messages)
{
    if (plan.DataSize() > 0) {
        if (target.Size() < plan.TargetSize())
            throw ETargetShrunkError(FullPath(target.Path()));
        target.Sync();
    }
    target.Close();
    const bool outcome = plan.Succeeded();
    messages.ShowMessage(std::string(outcome ? kSuccessMessage : kErrorsMessage));
    return outcome;
}

} // namespace

TApplication::TApplication(const TFile& target, TLineList& patchList, const std::string& patchPath)
    : patchList_(patchList)
{
    RefuseSameFile(target, patchPath);
    if (FindLine(patchList, kUndoMarker) != -1) {
        patchFile_.emplace(patchPath, TOpenMode::ReadShared);
        RefuseChangedPatch(*patchFile_, patchList);
        status_.emplace(patchList, target, TPatchStatus::TPurpose::Reapplication);
        status_->RefuseUnsafeWrites(target.Path(), patchPath);
        return;
    }
    // Locked from here until its new content is in place, so no other run adds a section meanwhile.
    patchFile_.emplace(patchPath, TOpenMode::ReadForReplace);
    RefuseChangedPatch(*patchFile_, patchList);
    plan_.emplace(patchList, CodeSection(patchList), target.Size(), TPastEnd::ReadError, ChunkLinesFor(patchList));
    // A run that writes no byte keeps the patch file as it is, so once its lines are mended
    // the patch still gets its backups.
    if (plan_->DataSize() == 0)
        return;
    if (patchList.CutAtNul())
        throw EPatchError("The patch file holds a NUL byte: undo data added after it could never be "
                          "read back. Remove the NUL byte and choose the patch again.");
    // The patch file's protections are checked here: only a run that can store its undo data
    // says that it adds it.
    writer_.emplace(*patchFile_, patchList);
}

void TApplication::Write(TFile& target, TLineList& undoList, IPatchMessages& messages)
{
    if (FirstApplication())
        messages.ShowMessage(std::string(kNoUndoDataMessage));
    if (writer_) {
        undoList = TLineList();
        BackupPatchBytes(*plan_, patchList_, target, undoList);
        patchList_.Append(writer_->Commit(undoList));
    }
    WritePatchBytes(Plan(), target);
}

TRollBack::TRollBack(const TFile& target, const TLineList& patchList, const std::string& patchPath)
{
    RefuseSameFile(target, patchPath);
    patchFile_.emplace(patchPath, TOpenMode::ReadShared);
    RefuseChangedPatch(*patchFile_, patchList);
    status_.emplace(patchList, target, TPatchStatus::TPurpose::RollBack);
    status_->RefuseUnsafeWrites(target.Path(), patchPath);
    if (!status_->Undo())
        noUndoLines_.emplace(patchList, TLineRange{}, target.Size(), TPastEnd::Allowed, 1);
}

std::optional<EPatchError> IncompleteRun(const TLineList& patchList, bool rollBack)
{
    const TLineRange range = rollBack ? UndoSection(patchList) : CodeSection(patchList);
    std::size_t stop = range.first;
    patchList.ForEachLine(range.first, range.end, [&](std::string_view line) {
        std::string_view offsetPart, bytesPart;
        if (!patch_line::Split(line, offsetPart, bytesPart))
            return false;
        ++stop;
        return true;
    });
    if (stop == range.first) {
        EPatchError error(rollBack ? "The patch has no undo lines: it holds no bytes to write back"
                                   : "The patch has no code lines to write");
        if (!range.Empty())
            error.AtLine(stop + 1);
        return error;
    }
    if (stop == range.end)
        return std::nullopt;
    EPatchError error("This line has no \":\" between an offset and bytes, so the run ends here");
    error.AtLine(stop + 1);
    return error;
}

bool ApplyPatch(const std::string& targetPath, TLineList& patchList, const std::string& patchPath,
                TLineList& undoList, IPatchMessages& messages)
{
    TFile target(targetPath, TOpenMode::ReadWriteExclusive);
    TApplication application(target, patchList, patchPath);
    application.Write(target, undoList, messages);
    return TellOutcome(target, application.Plan(), messages);
}

bool RollBackPatch(const std::string& targetPath, const TLineList& patchList, const std::string& patchPath,
                   IPatchMessages& messages)
{
    TFile target(targetPath, TOpenMode::ReadWriteExclusive);
    const TRollBack rollBack(target, patchList, patchPath);
    rollBack.Write(target);
    return TellOutcome(target, rollBack.Plan(), messages);
}

} // namespace korvel
