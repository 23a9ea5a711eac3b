#pragma once

#include "Errors.h"
#include "FileAccess.h"
#include "LineList.h"
#include "Messages.h"
#include "PatchPlan.h"
#include "PatchStatus.h"
#include "RunControl.h"
#include "UndoWriter.h"

#include <optional>
#include <string>

namespace korvel {

// Both operations first make sure that the target is not the patch file, that the patch file
// still holds exactly the text patchList was loaded from, and that every byte they would
// write over is one the patch or its undo data accounts for (raising ESameFileError,
// EPatchChangedError, EUndoDataError or ETargetMismatchError before anything is written).

// One application of a patch, checked against the open target with nothing written yet: every
// check of ApplyPatch made, the patch file held (and for a first application locked, its new
// content begun) until the object goes. Several of them let a run check a whole set of
// patches before it writes to any file. The patch file is opened with the target's seam.
class TApplication {
public:
    // Raises what ApplyPatch raises before its first write.
    TApplication(const TFile& target, TLineList& patchList, const std::string& patchPath);
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The lines the application writes into the target.
    const TSectionPlan& Plan() const noexcept { return status_ ? status_->Code() : *plan_; }
    // True for a first application: it tells that undo data is being added.
    bool FirstApplication() const noexcept { return !status_; }
    // True when the application will store an undo section in the patch file.
    bool AddsUndoSection() const noexcept { return writer_.has_value(); }
    // For a first application, tells that undo data is being added and stores the bytes the
    // lines replace as the patch's undo section (patchList gains its lines, and undoList where
    // given); then writes the lines into the target, noting in written where the writes go.
    void Write(TFile& target, IPatchMessages& messages, TWritten* written, TLineList* undoList = nullptr);
    // The target's bytes under the lines from before the application, laid out like Plan()'s
    // data: what puts it back.
    const std::uint8_t* Replaced() const noexcept
    {
        return status_ ? status_->Found().data() : originalBytes_.data();
    }

private:
    TLineList& patchList_;
    std::optional<TFile> patchFile_;
    std::optional<TPatchStatus> status_;
    std::optional<TSectionPlan> plan_;
    std::optional<TUndoSectionWriter> writer_;
    // A first application's undo data: the bytes its lines replace, read while it is checked,
    // as undo lines and as bytes.
    TLineList originals_;
    TPlannedBytes originalBytes_;
};

// One roll back, checked against the open target with nothing written yet, as TApplication.
class TRollBack {
public:
    // Raises what RollBackPatch raises before its first write.
    TRollBack(const TFile& target, const TLineList& patchList, const std::string& patchPath);
    TRollBack(const TRollBack&) = delete;
    TRollBack& operator=(const TRollBack&) = delete;

    // The undo lines the roll back writes.
    const TSectionPlan& Plan() const noexcept { return status_->Undo() ? *status_->Undo() : *noUndoLines_; }
    void Write(TFile& target, TWritten* written) const { WritePatchBytes(Plan(), target, written); }
    // The target's bytes under the undo lines from before the roll back, laid out like Plan()'s
    // data (every undo line it writes pairs with its code line, the bytes found under which
    // these are).
    const std::uint8_t* Replaced() const noexcept { return status_->Found().data(); }

private:
    std::optional<TFile> patchFile_;
    std::optional<TPatchStatus> status_;
    std::optional<TSectionPlan> noUndoLines_;
};

// Why a run over the code section (or, for a roll back, the undo section) of patchList ends
// with the error message: the section holds no line, or the run stops at a line without ":"
// (an error that names that line, with a note naming a patch line past it that the run never
// reaches). None when the run would go through.
std::optional<EPatchError> IncompleteRun(const TLineList& patchList, bool rollBack);

// Writes the code section of patchList into the target. When the patch holds no undo section
// yet, first reads the bytes each line replaces into undoList and stores them in the patch
// file as its undo section, safely on disk before the target changes; patchList then gains
// the same lines. A target that holds every byte the patch writes already is refused then
// (EAlreadyAppliedError): its bytes are not the ones the patch replaced. Shows the outcome
// through messages and returns it; the message that undo data is being added comes only once
// nothing can refuse the run any more.
//
// A patch that holds an undo section, its own first application's or the originals recorded
// when it was made (BindPatch, CreatePatch), is checked against them before any write, and its
// file is only read: it is held to the firmware file its undo data came from.
bool ApplyPatch(const std::string& targetPath, TLineList& patchList, const std::string& patchPath,
                TLineList& undoList, IPatchMessages& messages, IRunControl* control = nullptr,
                IFileSeam* seam = nullptr);

// Records in the patch file, as its undo section, the bytes that each code line replaces in the
// firmware file the patch was made for, so that the patch is held to that firmware from its
// first use and its file need never be written again. Reads the firmware, never writes it; the
// patch file gets its new content whole or not at all, its protections kept (as a first
// application stores its undo data), and patchList gains the same lines. Refuses, with both
// files as they were: a patch with an undo section already, one whose run stops early or writes
// no byte, a line past the end of the firmware (EReadError), and a firmware that holds every
// byte the patch writes already (EAlreadyAppliedError).
void BindPatch(const std::string& firmwarePath, TLineList& patchList, const std::string& patchPath,
               IFileSeam* seam = nullptr);

// Writes the undo section of patchList back into the target; shows and returns the outcome.
bool RollBackPatch(const std::string& targetPath, const TLineList& patchList, const std::string& patchPath,
                   IPatchMessages& messages, IRunControl* control = nullptr, IFileSeam* seam = nullptr);

} // namespace korvel
