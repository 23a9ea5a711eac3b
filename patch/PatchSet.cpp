#include "PatchSet.h"

#include "Errors.h"
#include "FileAccess.h"
#include "Messages.h"
#include "PatchOps.h"

#include <algorithm>
#include <memory>
#include <numeric>

namespace korvel {

namespace {

// One file named twice would be run twice, the second time on a text the first has changed.
void RefuseRepeatedPatches(const std::vector<TRunPatch>& patches)
{
    std::vector<std::optional<TFileId>> ids;
    for (const TRunPatch& patch : patches) {
        const std::optional<TFileId> id = FileIdOf(patch.path);
        if (id && std::find(ids.begin(), ids.end(), id) != ids.end()) {
            EPatchError error(Fill(Tr("The patch file \"%s\" is named twice in the set"), {FullPath(patch.path)}));
            error.InFile(patch.path);
            throw error;
        }
        ids.push_back(id);
    }
}

// Follows a run through its reads and writes of the target, for the front end's figure, and
// stops it there when the front end asks. Each patch weighs by its lines, its check a third and
// its writes (a read and a write of each stretch) two thirds; within a pass, the part done is
// how far into the target it has come, the passes going through it from its start.
class TRunMeter final : public ITransferWatch {
public:
    enum class TPass { Check, Write };

    TRunMeter(IRunControl* control, const std::vector<TRunPatch>& patches, std::uint64_t targetSize,
              std::string targetFullPath)
        : report_(control, std::move(targetFullPath)), targetSize_(targetSize)
    {
        double lines = 0;
        for (const TRunPatch& patch : patches)
            lines += static_cast<double>(std::max<std::size_t>(patch.list.Count(), 1));
        for (const TRunPatch& patch : patches)
            shares_.push_back(static_cast<double>(std::max<std::size_t>(patch.list.Count(), 1)) / lines);
    }

    void Pass(std::size_t patch, TPass pass)
    {
        passStart_ += passWeight_;
        passWeight_ = shares_[patch] * (pass == TPass::Check ? 1.0 / 3 : 2.0 / 3);
        reach_ = 0;
        patch_ = patch;
        StopPoint();
    }

    void Moving(std::uint64_t offset, std::size_t size) override
    {
        StopPoint();
        if (!report_.Followed())
            return;
        if (targetSize_ > 0)
            reach_ = std::max(reach_, std::min(1.0, static_cast<double>(offset + size) / static_cast<double>(targetSize_)));
        report_.Moved(size, std::min(1.0, passStart_ + passWeight_ * reach_), patch_);
    }

    void StopPoint() const { report_.StopPoint(); }
    void Finish() { report_.Finish(); }

private:
    TRunReport report_;
    std::uint64_t targetSize_;
    std::vector<double> shares_;
    double passStart_ = 0;
    double passWeight_ = 0;
    double reach_ = 0;
    std::size_t patch_ = 0;
};

class TPatchMessages final : public IPatchMessages {
public:
    TPatchMessages(ISetMessages& messages, std::size_t patch) : messages_(messages), patch_(patch) {}
    void ShowMessage(const std::string& text) override { messages_.ShowMessage(patch_, text); }

private:
    ISetMessages& messages_;
    std::size_t patch_;
};

// One patch of the run, checked and ready to be written, and where its writes went.
struct TCheckedPatch {
    std::unique_ptr<TApplication> application;
    std::unique_ptr<TRollBack> rollBack;
    TWritten written;

    const TSectionPlan& Plan() const { return application ? application->Plan() : rollBack->Plan(); }
    const std::uint8_t* Replaced() const { return application ? application->Replaced() : rollBack->Replaced(); }
};

// Puts back, the newest first, what the begun steps of the run wrote, from what they wrote
// over, and goes on past a step that fails: each step's bytes are its own. Tells in error what
// became of the run, and what brings back the rest.
ERunStoppedError::TTarget PutBack(TFile& target, const std::vector<TRunPatch>& patches,
                                  std::vector<TCheckedPatch>& checked, const std::vector<std::size_t>& order,
                                  std::size_t begun, bool rollBack, EPatchError* error)
{
    // Putting back is never stopped, nor counted.
    target.Watch(nullptr);
    std::vector<std::string> left;
    bool wrote = false;
    for (std::size_t step = begun; step-- > 0;) {
        const std::size_t i = order[step];
        if (checked[i].written.Empty())
            continue;
        wrote = true;
        try {
            PutBackPatchBytes(checked[i].Plan(), checked[i].Replaced(), checked[i].written, target);
        } catch (const std::exception& failure) {
            left.push_back(Fill(rollBack ? Tr("The bytes %s had written could not be put back (%s): once the cause is "
                                              "gone, apply %s again.")
                                         : Tr("The bytes %s had written could not be put back (%s): once the cause is "
                                              "gone, roll back %s."),
                                {patches[i].path, failure.what(), patches[i].path}));
        }
    }
    std::string synced;
    try {
        target.Sync();
    } catch (const std::exception& failure) {
        synced = failure.what();
    }
    // A run that wrote no byte has nothing to tell of its target.
    if (!wrote)
        return ERunStoppedError::TTarget::Untouched;
    if (left.empty() && synced.empty()) {
        if (error != nullptr)
            error->AddNote(Tr("Nothing of this run stays: the bytes it had written into the target were put back."));
        return ERunStoppedError::TTarget::PutBack;
    }
    if (error != nullptr) {
        for (std::string& note : left)
            error->AddNote(std::move(note));
        if (!synced.empty())
            error->AddNote(Fill(Tr("The bytes put back may not be on the disk yet (%s)."), {synced}));
    }
    return ERunStoppedError::TTarget::PartlyLeft;
}

} // namespace

std::vector<TSetOutcome> RunPatches(const std::string& targetPath, const std::vector<TRunPatch>& patches,
                                    TRunKind kind, TSetRun run, ISetMessages& messages, IRunControl* control,
                                    IFileSeam* seam)
{
    const bool rollBack = kind == TRunKind::RollBack;
    RefuseRepeatedPatches(patches);
    // Open for writing in a dry run too, so that it fails where a run would.
    TFile target(targetPath, TOpenMode::ReadWriteExclusive, seam);
    const std::uint64_t targetSize = target.Size();
    TRunMeter meter(run == TSetRun::Write ? control : nullptr, patches, targetSize, FullPath(targetPath));
    target.Watch(&meter);

    std::vector<TCheckedPatch> checked(patches.size());
    std::vector<const TSectionPlan*> plans;
    std::vector<TSetOutcome> outcomes;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        TCheckedPatch& patch = checked[i];
        meter.Pass(i, TRunMeter::TPass::Check);
        WithinFile(patches[i].path, [&] {
            if (rollBack)
                patch.rollBack = std::make_unique<TRollBack>(target, patches[i].list, patches[i].path);
            else
                patch.application = std::make_unique<TApplication>(target, patches[i].list, patches[i].path);
            // One patch alone keeps the design's outcome for a run that stops early; in a set it
            // would leave the run half done. The plan tells whether its run goes through; the
            // list is walked again only for the words of the refusal.
            if (patches.size() > 1 && !patch.Plan().Succeeded())
                if (std::optional<EPatchError> why = IncompleteRun(patches[i].list, rollBack))
                    throw *why;
        });
        const TSectionPlan& plan = patch.Plan();
        plans.push_back(&plan);
        outcomes.push_back({plan.Count(), plan.DataSize(), patch.application && patch.application->AddsUndoSection(),
                            plan.Succeeded()});
    }
    if (const std::vector<TOverlap> overlaps = FindOverlaps(plans); !overlaps.empty())
        throw EOverlapError(FullPath(patches[overlaps[0].first].path), FullPath(patches[overlaps[0].second].path),
                            overlaps[0].offset);
    if (run == TSetRun::DryRun)
        return outcomes;

    std::vector<std::size_t> order(patches.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (rollBack)
        std::reverse(order.begin(), order.end());
    std::size_t begun = 0;
    try {
        for (const std::size_t i : order) {
            meter.Pass(i, TRunMeter::TPass::Write);
            WithinFile(patches[i].path, [&] {
                ++begun;
                TPatchMessages patchMessages(messages, i);
                if (rollBack)
                    checked[i].rollBack->Write(target, &checked[i].written);
                else
                    checked[i].application->Write(target, patchMessages, &checked[i].written, patches[i].undoLines);
            });
        }
        // The bytes are on the disk before the outcome is told, so "success" is never shown for
        // bytes that might still be lost.
        if (std::any_of(outcomes.begin(), outcomes.end(), [](const TSetOutcome& o) { return o.bytes > 0; })) {
            if (target.Size() < targetSize)
                throw ETargetShrunkError(FullPath(target.Path()));
            meter.StopPoint();
            target.Sync();
        }
        target.Close();
    } catch (ERunStoppedError& e) {
        e.SetTarget(PutBack(target, patches, checked, order, begun, rollBack, &e));
        throw;
    } catch (EPatchError& e) {
        PutBack(target, patches, checked, order, begun, rollBack, &e);
        throw;
    } catch (...) {
        PutBack(target, patches, checked, order, begun, rollBack, nullptr);
        throw;
    }
    meter.Finish();
    for (const std::size_t i : order)
        messages.ShowMessage(i, std::string(outcomes[i].succeeded ? kSuccessMessage : kErrorsMessage));
    return outcomes;
}

namespace {

std::vector<TRunPatch> RunPatchesOf(std::vector<TSetPatch>& set)
{
    std::vector<TRunPatch> patches;
    for (TSetPatch& patch : set)
        patches.push_back({patch.path, patch.list});
    return patches;
}

} // namespace

std::vector<TSetOutcome> ApplyPatchSet(const std::string& targetPath, std::vector<TSetPatch>& set, TSetRun run,
                                       ISetMessages& messages, IRunControl* control, IFileSeam* seam)
{
    return RunPatches(targetPath, RunPatchesOf(set), TRunKind::Apply, run, messages, control, seam);
}

std::vector<TSetOutcome> RollBackPatchSet(const std::string& targetPath, std::vector<TSetPatch>& set, TSetRun run,
                                          ISetMessages& messages, IRunControl* control, IFileSeam* seam)
{
    return RunPatches(targetPath, RunPatchesOf(set), TRunKind::RollBack, run, messages, control, seam);
}

} // namespace korvel
