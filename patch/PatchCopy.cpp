#include "PatchCopy.h"

#include "Errors.h"
#include "FileAccess.h"
#include "Messages.h"
#include "PatchOps.h"
#include "PatchPlan.h"
#include "PatchStatus.h"
#include "PatchText.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace korvel {

namespace {

// The target is copied in blocks of this size, each a point where the run may be stopped.
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

void RefuseCopyOverInput(const std::string& copyPath, const TFile& target, const std::vector<TSetPatch>& set)
{
    const std::optional<TFileId> copy = FileIdOf(copyPath);
    if (!copy)
        return;
    if (*copy == target.Id())
        throw ECopyOverInputError(FullPath(copyPath), FullPath(target.Path()), ECopyOverInputError::TInput::Target);
    for (const TSetPatch& patch : set)
        if (FileIdOf(patch.path) == copy)
            throw ECopyOverInputError(FullPath(copyPath), FullPath(patch.path), ECopyOverInputError::TInput::Patch);
}

// The lines one patch writes into the copy: the code lines, checked against the target as an
// application checks them, without the undo data a first application would store.
class TCopyPlan {
public:
    TCopyPlan(const TFile& target, const TSetPatch& patch)
    {
        RefuseSameFile(target, patch.path);
        if (FindLine(patch.list, kUndoMarker) != -1) {
            status_.emplace(patch.list, target, TPatchStatus::TPurpose::Reapplication);
            status_->RefuseUnsafeWrites(target.Path(), patch.path);
        } else {
            // No bytes are read under the lines, so one past the end is named for what it is.
            plan_.emplace(patch.list, CodeSection(patch.list), target.Size(), TPastEnd::OffsetError,
                          ChunkLinesFor(patch.list));
        }
        if (!Plan().Succeeded())
            if (std::optional<EPatchError> why = IncompleteRun(patch.list, false))
                throw *why;
    }

    const TSectionPlan& Plan() const noexcept { return status_ ? status_->Code() : *plan_; }

private:
    std::optional<TPatchStatus> status_;
    std::optional<TSectionPlan> plan_;
};

// The front end's figure: the target's bytes copied weigh half, the lines written the other
// half.
void CopyTarget(const TFile& target, TReplacement& copy, TRunReport& meter)
{
    const auto block = std::make_unique_for_overwrite<char[]>(kCopyBlock);
    const std::uint64_t size = target.Size();
    for (std::uint64_t offset = 0; offset < size;) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, size - offset));
        meter.StopPoint();
        // A target cut short meanwhile fails here rather than giving a short copy.
        target.ReadAt(offset, block.get(), take);
        copy.Write({block.get(), take});
        offset += take;
        meter.Moved(take, 0.5 * static_cast<double>(offset) / static_cast<double>(size), 0);
    }
}

// Each line in line order, so that where lines of a patch overlap the later one wins, as it
// does in place.
void WriteLines(const std::vector<std::unique_ptr<TCopyPlan>>& plans, TReplacement& copy, TRunReport& meter)
{
    std::uint64_t total = 0;
    for (const auto& plan : plans)
        total += plan->Plan().DataSize();
    std::uint64_t written = 0;
    for (std::size_t patch = 0; patch < plans.size(); ++patch) {
        const TSectionPlan& section = plans[patch]->Plan();
        for (std::size_t k = 0; k < section.ChunkCount(); ++k) {
            const TPatchPlan& chunk = section.Chunk(k);
            for (std::size_t i = 0; i < chunk.Count(); ++i) {
                if (chunk[i].size == 0)
                    continue;
                copy.WriteAt(chunk[i].offset,
                             {reinterpret_cast<const char*>(chunk.Data(i)), static_cast<std::size_t>(chunk[i].size)});
                written += chunk[i].size;
                meter.StopPoint();
                meter.Moved(chunk[i].size, 0.5 + 0.5 * static_cast<double>(written) / static_cast<double>(total),
                            patch);
            }
        }
    }
}

} // namespace

std::vector<TSetOutcome> ApplyPatchesToCopy(const std::string& targetPath, const std::string& copyPath,
                                            const std::vector<TSetPatch>& set, TCopyMode mode, TSetRun run,
                                            ISetMessages& messages, IRunControl* control, IFileSeam* seam)
{
    const TFile target(targetPath, TOpenMode::ReadShared, seam);
    RefuseCopyOverInput(copyPath, target, set);
    if (mode == TCopyMode::KeepExisting && FileIdOf(copyPath))
        throw EFileExistsError(FullPath(copyPath));
    std::vector<std::unique_ptr<TCopyPlan>> plans;
    std::vector<const TSectionPlan*> sections;
    std::vector<TSetOutcome> outcomes;
    for (const TSetPatch& patch : set) {
        plans.push_back(WithinFile(patch.path, [&] { return std::make_unique<TCopyPlan>(target, patch); }));
        const TSectionPlan& plan = plans.back()->Plan();
        sections.push_back(&plan);
        outcomes.push_back({plan.Count(), plan.DataSize(), false, plan.Succeeded()});
    }
    if (const std::vector<TOverlap> overlaps = FindOverlaps(sections); !overlaps.empty())
        throw EOverlapError(FullPath(set[overlaps[0].first].path), FullPath(set[overlaps[0].second].path),
                            overlaps[0].offset);
    // Without a file to replace, one that turns up meanwhile is kept, as without Replace.
    const bool replace = mode == TCopyMode::Replace && FileIdOf(copyPath).has_value();
    if (run == TSetRun::DryRun)
        return outcomes;

    TReplacement copy(copyPath, replace ? TReplaceMode::Replace : TReplaceMode::CreateNew, seam);
    copy.TakePermissionsOf(target);
    TRunReport meter(control, FullPath(targetPath));
    try {
        CopyTarget(target, copy, meter);
        WriteLines(plans, copy, meter);
        meter.StopPoint();
    } catch (ERunStoppedError& e) {
        e.SetCopyPath(FullPath(copyPath));
        throw;
    }
    copy.Commit();
    meter.Finish();
    for (std::size_t i = 0; i < set.size(); ++i)
        messages.ShowMessage(i, std::string(kSuccessMessage));
    return outcomes;
}

} // namespace korvel
